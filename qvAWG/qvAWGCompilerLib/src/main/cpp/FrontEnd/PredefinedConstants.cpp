/*
 * Holds the named constants a program can use and enters them into a scope. The device type
 * selects one of two device tables, which is added first; the common table and the two booleans
 * follow for every device. The values are plain numbers, so an index, a mask and a rate exponent
 * can be equal and only the name tells them apart.
 */
#include "FrontEnd/Resources.hpp"

#include "Compiler/AWGCompilerConfig.hpp"
#include "FrontEnd/VarType.hpp"

#include <cmath>
#include <vector>

namespace vextro {

namespace {

// Table entry whose name points to a string literal, so it needs no release. Masks and indices are
// held as doubles too, which represent whole numbers of this size exactly.
struct PredefinedConstant {
  const char* name;
  double value;
};

// Sample rates hold the exponent k of the rate divider: 1800 MHz / 2^k.
const std::vector<PredefinedConstant> talumboConstants = {
    {"AWG_RATE_1800MHZ", 0},
    {"AWG_RATE_900MHZ", 1},
    {"AWG_RATE_450MHZ", 2},
    {"AWG_RATE_225MHZ", 3},
    {"AWG_RATE_112MHZ", 4},
    {"AWG_RATE_56MHZ", 5},
    {"AWG_RATE_28MHZ", 6},
    {"AWG_RATE_14MHZ", 7},
    {"AWG_RATE_7MHZ", 8},
    {"AWG_RATE_3P5MHZ", 9},
    {"AWG_RATE_1P8MHZ", 10},
    {"AWG_RATE_880KHZ", 11},
    {"AWG_RATE_440KHZ", 12},
    {"AWG_RATE_220KHZ", 13},
    {"AWG_MONITOR_TRIGGER", 32},
    {"AWG_INTEGRATION_TRIGGER", 16},
    {"AWG_INTEGRATION_ARM", 67043328},
};

// 2400 MHz / 2^k.
const std::vector<PredefinedConstant> vosketConstants = {
    {"AWG_RATE_2400MHZ", 0}, {"AWG_RATE_1200MHZ", 1}, {"AWG_RATE_600MHZ", 2},   {"AWG_RATE_300MHZ", 3},
    {"AWG_RATE_150MHZ", 4},  {"AWG_RATE_75MHZ", 5},   {"AWG_RATE_37P5MHZ", 6},  {"AWG_RATE_18P75MHZ", 7},
    {"AWG_RATE_9P4MHZ", 8},  {"AWG_RATE_4P5MHZ", 9},  {"AWG_RATE_2P34MHZ", 10}, {"AWG_RATE_1P2MHZ", 11},
    {"AWG_RATE_586KHZ", 12}, {"AWG_RATE_293KHZ", 13},
};

// An index and its mask are separate entries that have to agree: AWG_DEMOD_TRIGGER1_INDEX is 4 and
// AWG_DEMOD_TRIGGER1 is 16, which is 2^4. AWG_TRIGGER1 to AWG_TRIGGER8 are second names for the
// masks of bits 0 to 7, so AWG_TRIGGER5 is also 16. Other groups reuse small numbers freely;
// AWG_CHAN1 and AWG_MARKER1 are both 1.
const std::vector<PredefinedConstant> commonConstants = {
    // Trigger bit indices; 25 has no name.
    {"AWG_ANA_TRIGGER1_INDEX", 0},
    {"AWG_ANA_TRIGGER2_INDEX", 1},
    {"AWG_DIG_TRIGGER1_INDEX", 2},
    {"AWG_DIG_TRIGGER2_INDEX", 3},
    {"AWG_DEMOD_TRIGGER1_INDEX", 4},
    {"AWG_DEMOD_TRIGGER2_INDEX", 5},
    {"AWG_DEMOD_TRIGGER3_INDEX", 6},
    {"AWG_DEMOD_TRIGGER4_INDEX", 7},
    {"AWG_DEMOD_TRIGGER5_INDEX", 8},
    {"AWG_DEMOD_TRIGGER6_INDEX", 9},
    {"AWG_DEMOD_TRIGGER7_INDEX", 10},
    {"AWG_DEMOD_TRIGGER8_INDEX", 11},
    {"AWG_DEMODRATEMAX_TRIGGER1_INDEX", 12},
    {"AWG_DEMODRATE_TRIGGER1_INDEX", 13},
    {"AWG_DEMODRATE_TRIGGER2_INDEX", 14},
    {"AWG_DEMODRATE_TRIGGER3_INDEX", 15},
    {"AWG_DEMODRATE_TRIGGER4_INDEX", 16},
    {"AWG_DEMODRATE_TRIGGER5_INDEX", 17},
    {"AWG_DEMODRATE_TRIGGER6_INDEX", 18},
    {"AWG_DEMODRATE_TRIGGER7_INDEX", 19},
    {"AWG_DEMODRATE_TRIGGER8_INDEX", 20},
    {"AWG_MDS_RE_TRIGGER_INDEX", 21},
    {"AWG_MDS_FE_TRIGGER_INDEX", 22},
    {"AWG_MDS_LVL1_TRIGGER_INDEX", 23},
    {"AWG_MDS_LVL0_TRIGGER_INDEX", 24},
    {"AWG_CNT_TRIGGER0_INDEX", 26},
    {"AWG_CNT_TRIGGER1_INDEX", 27},
    {"AWG_MAP_TRIGGER_INDEX", 28},
    {"AWG_WAIT_TRIGGER_INDEX", 29},
    {"AWG_TS_TRIGGER_INDEX", 30},
    {"AWG_TIME_TRIGGER_INDEX", 31},
    // Trigger masks: 2 to the power of the index of the same name; the
    // counter triggers have none.
    {"AWG_TRIGGER1", 1},
    {"AWG_TRIGGER2", 2},
    {"AWG_TRIGGER3", 4},
    {"AWG_TRIGGER4", 8},
    {"AWG_TRIGGER5", 16},
    {"AWG_TRIGGER6", 32},
    {"AWG_TRIGGER7", 64},
    {"AWG_TRIGGER8", 128},
    {"AWG_ANA_TRIGGER1", 1},
    {"AWG_ANA_TRIGGER2", 2},
    {"AWG_DIG_TRIGGER1", 4},
    {"AWG_DIG_TRIGGER2", 8},
    {"AWG_DEMOD_TRIGGER1", 16},
    {"AWG_DEMOD_TRIGGER2", 32},
    {"AWG_DEMOD_TRIGGER3", 64},
    {"AWG_DEMOD_TRIGGER4", 128},
    {"AWG_DEMOD_TRIGGER5", 256},
    {"AWG_DEMOD_TRIGGER6", 512},
    {"AWG_DEMOD_TRIGGER7", 1024},
    {"AWG_DEMOD_TRIGGER8", 2048},
    {"AWG_DEMODRATEMAX_TRIGGER1", 4096},
    {"AWG_DEMODRATE_TRIGGER1", 8192},
    {"AWG_DEMODRATE_TRIGGER2", 16384},
    {"AWG_DEMODRATE_TRIGGER3", 32768},
    {"AWG_DEMODRATE_TRIGGER4", 65536},
    {"AWG_DEMODRATE_TRIGGER5", 131072},
    {"AWG_DEMODRATE_TRIGGER6", 262144},
    {"AWG_DEMODRATE_TRIGGER7", 524288},
    {"AWG_DEMODRATE_TRIGGER8", 1048576},
    {"AWG_MDS_RE_TRIGGER", 2097152},
    {"AWG_MDS_FE_TRIGGER", 4194304},
    {"AWG_MDS_LVL1_TRIGGER", 8388608},
    {"AWG_MDS_LVL0_TRIGGER", 16777216},
    {"AWG_MAP_TRIGGER", 268435456},
    {"AWG_WAIT_TRIGGER", 536870912},
    {"AWG_TS_TRIGGER", 1073741824},
    // Bit 31 read as a signed 32-bit word.
    {"AWG_TIME_TRIGGER", -2147483648.0},
    // Channels, outputs and registers.
    {"AWG_CHAN1", 1},
    {"AWG_CHAN2", 2},
    {"AWG_MARKER1", 1},
    {"AWG_MARKER2", 2},
    {"AWG_SUPPRESS_CHAN1_SIGOUT1", 1},
    {"AWG_SUPPRESS_CHAN1_SIGOUT2", 2},
    {"AWG_SUPPRESS_CHAN2_SIGOUT1", 4},
    {"AWG_SUPPRESS_CHAN2_SIGOUT2", 8},
    {"AWG_ENABLE_CHAN1_SIGOUT1", 1},
    {"AWG_ENABLE_CHAN1_SIGOUT2", 2},
    {"AWG_ENABLE_CHAN2_SIGOUT1", 4},
    {"AWG_ENABLE_CHAN2_SIGOUT2", 8},
    {"AWG_OSC_PHASE_START", 1},
    {"AWG_OSC_PHASE_MIDDLE", 0},
    {"AWG_USERREG_SWEEP_COUNT0", 35},
    {"AWG_USERREG_SWEEP_COUNT1", 36},
    // Mathematics.
    {"M_E", M_E},
    {"M_LOG2E", M_LOG2E},
    {"M_LOG10E", M_LOG10E},
    {"M_LN2", M_LN2},
    {"M_LN10", M_LN10},
    {"M_PI", M_PI},
    {"M_PI_2", M_PI_2},
    {"M_PI_4", M_PI_4},
    {"M_1_PI", M_1_PI},
    {"M_2_PI", M_2_PI},
    {"M_2_SQRTPI", M_2_SQRTPI},
    {"M_SQRT2", M_SQRT2},
    {"M_SQRT1_2", M_SQRT1_2},
};

} // namespace

// The Resources constructor runs this on the static scope it has just created, and child scopes
// take over the pointer to that scope, so the constants are entered once for the whole tree.
void Resources::addPredefinedConstants(const AWGCompilerConfig& config) {
  // Stays null for a device type without a table of its own; such a device gets the common
  // constants but no rate names.
  const std::vector<PredefinedConstant>* deviceConstants = nullptr;
  if (config.deviceType == DEVICE_TYPE_TALUMBO) {
    // Rate names here may be rounded: AWG_RATE_112MHZ has exponent 4, and 1800 / 16 is 112.5. This
    // table also carries the monitor and integration trigger constants, which the other device
    // does not get.
    deviceConstants = &talumboConstants;
  } else if (config.deviceType == DEVICE_TYPE_VOSKET) {
    // The same exponent means another rate on this device: 3 is 2400 / 8 = 300 MHz here but 1800 /
    // 8 = 225 MHz in the other table. That is why the rates cannot move to the common table.
    deviceConstants = &vosketConstants;
  }
  if (deviceConstants) {
    for (const PredefinedConstant& constant : *deviceConstants) {
      addConst(constant.name, VALUE_KIND_NONE, constant.value);
    }
  }
  for (const PredefinedConstant& constant : commonConstants) {
    addConst(constant.name, VALUE_KIND_NONE, constant.value);
  }
  // The kind, not the value, tells true from the number 1.
  addConst("true", VALUE_KIND_BOOL, 1.0);
  addConst("false", VALUE_KIND_BOOL, 0.0);
}

} // namespace vextro
