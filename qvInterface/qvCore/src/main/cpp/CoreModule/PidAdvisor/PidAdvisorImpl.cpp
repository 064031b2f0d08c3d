/*
 * Ties the advisor's parameter tree to m_settings and turns parameter changes into requests for a
 * new calculation. A change handler adjusts the settings where needed, marks the model as changed
 * if its structure is affected, and asks for a reset; the run step later consumes the pending
 * flag. The device type and its parameter table are read from the instrument on first use and
 * cached. That cache depends on both the device and the PID type, so a change of either has to
 * drop it before the table is used again.
 */
#include "CoreModule/PidAdvisor/PidAdvisorImpl.hpp"

#include "CoreModule/PidAdvisor/PllQuantizers.hpp"

#include <boost/algorithm/string/predicate.hpp>

namespace vextro {
namespace impl {

namespace {

constexpr QVBaseImpl::QVPriority kPidAdvisorPriority = 0;

} // namespace

PidAdvisorImpl::PidAdvisorImpl(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                               uint32_t apiLevel, const std::string& baseDirectory,
                               const std::string& sessionName)
    : CoreBaseImpl("pidAdvisor", threadContext, host, port, apiLevel, baseDirectory, sessionName) {
  using Self = PidAdvisorImpl;
  constexpr int32_t readOnly = ModuleParamBase::flagReadOnly;
  const auto flag = intParamRange(0, 1);
  const ModuleParamLimits<double> full;
  PidAdvisorSettings& s = m_settings;
  // The range 0 to 4 matches the five blocks of PidModel, whose path functions cast these values
  // to unsigned indices without a further check.
  bindInt64Param(m_tfInputParam, "tf/input", s.tfInput, &Self::onChangeModelParam, intParamRange(0, 4));
  bindInt64Param(m_tfOutputParam, "tf/output", s.tfOutput, &Self::onChangeModelParam, intParamRange(0, 4));
  bindInt64Param(m_tfClosedLoopParam, "tf/closedloop", s.tfClosedLoop, &Self::onChangeModelParam, flag);
  bindStringParam(m_pidTypeParam, "pid/type", s.pidType, &Self::onChangePidType);
  bindDoubleParam(m_pParam, "pid/p", s.p, &Self::onChangeP, full);
  bindDoubleParam(m_iParam, "pid/i", s.i, &Self::onChangeI, full);
  bindDoubleParam(m_dParam, "pid/d", s.d, &Self::onChangeD, full);
  bindDoubleParam(m_dLimitTimeConstantParam, "pid/dlimittimeconstant", s.dLimitTimeConstant,
                  &Self::onChangeModelParam, full);
  bindDoubleParam(m_rateParam, "pid/rate", s.rate, &Self::onChangeModelParam, doubleParamRange(0.0, 1e9));
  bindInt64Param(m_modeParam, "pid/mode", s.mode, &Self::onChangeModelParam, intParamRange(1, 15));
  bindDoubleParam(m_targetBwParam, "pid/targetbw", s.targetBw, &Self::onChangeModelParam,
                  doubleParamRange(0.0, 1e9));
  bindInt64Param(m_autoBwParam, "pid/autobw", s.autoBw, &Self::onChangeModelParam, flag);
  bindInt64Param(m_autoLimitParam, "pid/autolimit", s.autoLimit, &Self::onChangeModelParam, flag);
  bindDoubleParam(m_demodTimeConstantParam, "demod/timeconstant", s.demodTimeConstant,
                  &Self::onChangeModelParam, doubleParamRange(0.0, 1e6));
  bindInt64Param(m_demodOrderParam, "demod/order", s.demodOrder, &Self::onChangeModelParam,
                 intParamRange(0, 8));
  bindInt64Param(m_demodHarmonicParam, "demod/harmonic", s.demodHarmonic, &Self::onChangeModelParam,
                 intParamRange(1, 1023));
  bindInt64Param(m_dutSourceParam, "dut/source", s.dutSource, &Self::onChangeModelParam, intParamRange(0, 6));
  bindDoubleParam(m_dutDelayParam, "dut/delay", s.dutDelay, &Self::onChangeModelParam,
                  doubleParamRange(0.0, 1e6));
  bindDoubleParam(m_dutGainParam, "dut/gain", s.dutGain, &Self::onChangeModelParam, full);
  bindDoubleParam(m_dutBwParam, "dut/bw", s.dutBw, &Self::onChangeModelParam, full);
  bindDoubleParam(m_dutFcenterParam, "dut/fcenter", s.dutFcenter, &Self::onChangeModelParam, full);
  bindDoubleParam(m_dutDampingParam, "dut/damping", s.dutDamping, &Self::onChangeModelParam, full);
  bindDoubleParam(m_dutQParam, "dut/q", s.dutQ, &Self::onChangeModelParam, full);
  // The display bounds have no change callback. publish() writes them after each calculation, and
  // a callback that marks a change could make every result ask for the next one.
  bindDoubleParamNoCallback(m_freqStartParam, "display/freqstart", s.freqStart, s.freqStart,
                            doubleParamRange(1e-15, 1e15));
  bindDoubleParamNoCallback(m_freqStopParam, "display/freqstop", s.freqStop, s.freqStop,
                            doubleParamRange(1e-15, 1e15));
  bindDoubleParamNoCallback(m_timeStartParam, "display/timestart", s.timeStart, s.timeStart,
                            doubleParamRange(0.0, 1e15));
  bindDoubleParamNoCallback(m_timeStopParam, "display/timestop", s.timeStop, s.timeStop,
                            doubleParamRange(0.0, 1e15));
  // The read-only flag marks results, which the module itself sets in publish().
  addDoubleParamNoCallback(m_bwParam, "bw", 0.0, full, readOnly);
  addIntParamNoCallback(m_targetFailParam, "targetfail", 0, {}, readOnly);
  addAdvisorWaveParam(m_bodeParam, "bode", readOnly);
  addAdvisorWaveParam(m_impulseParam, "impulse", readOnly);
  addAdvisorWaveParam(m_stepParam, "step", readOnly);
  addDoubleParamNoCallback(m_pmParam, "pm", 0.0, full, readOnly);
  addDoubleParamNoCallback(m_pmFreqParam, "pmfreq", 0.0, full, readOnly);
  addIntParamNoCallback(m_stableParam, "stable", 0, {}, readOnly);
  // Automatic calculation is on from the start, so a pending change is taken up without any
  // trigger.
  addIntParamNoCallback(m_autoParam, "auto", 1, flag);
  addIntParamNoCallback(m_calculateParam, "calculate", 0, flag);
  addIntParamNoCallback(m_tuneParam, "tune", 0, flag);
  addStringParam(m_deviceParam, "device", std::string(), &Self::onChangeDevice);
  addIntParam(m_indexParam, "index", 0, &Self::onChangeIndex, intParamRange(0, 4));
  addDoubleParamNoCallback(m_progressParam, "progress", 0.0, full, readOnly);
  bindBoolParamNoCallback(m_advancedModeParam, "advancedmode", s.advancedMode, flag);
  addIntParamNoCallback(m_responseParam, "response", 0, flag);
  addIntParamNoCallback(m_toDeviceParam, "todevice", 0, flag);
  // A mask of four bits; tune() refuses the value 0 because it selects no coefficient.
  bindInt64ParamNoCallback(m_tunerModeParam, "tuner/mode", s.tunerMode, intParamRange(0, 15));
  bindDoubleParamNoCallback(m_tunerAverageTimeParam, "tuner/averagetime", s.tunerAverageTime,
                            s.tunerAverageTime, doubleParamRange(0.0, 3600.0));
}

PidAdvisorImpl::~PidAdvisorImpl() = default;

void PidAdvisorImpl::onStart() {
  setPriority(kPidAdvisorPriority);
}

double PidAdvisorImpl::progress() {
  return m_progressParam->value();
}

// Sets just a flag, so a state in progress runs to its end. evaluateTriggers() takes the flag up
// in an idle step, and several changes made before that share one calculation.
void PidAdvisorImpl::resetState() {
  m_paramChangePending = true;
}

// The comparison ignores case, so "PLL" and "pll" are equal; any other type counts as PID mode.
bool PidAdvisorImpl::pllMode() const {
  return boost::iequals(m_settings.pidType, "pll");
}

// The one index is stored under three names because the node paths call it $pid$, $pll$ or
// $index$.
PlaceholderMap PidAdvisorImpl::deviceMap() const {
  PlaceholderMap map("device", m_deviceParam->value());
  const int64_t index = m_indexParam->value();
  map.set("pid", index);
  map.set("pll", index);
  map.set("index", index);
  return map;
}

// Reads the device type once and then answers from the cache, with an empty type string meaning
// that nothing is cached. The reference returned points to a member, so its content changes when
// dropCachedDevice() runs.
const DeviceParams& PidAdvisorImpl::getDeviceParams() {
  if (!m_cachedDeviceType.empty()) {
    return m_deviceParams;
  }
  // If this read throws, the cached type is still empty and the next call asks the instrument
  // again.
  const std::vector<uint8_t> bytes = connection().getByte(deviceMap().replace("/$device$/features/devtype"));
  m_cachedDeviceType.assign(bytes.begin(), bytes.end());
  // In PLL mode a Tarvo uses a parameter table of its own. The replaced name still starts with
  // "Tarvo", so m_isTarvo becomes true in both modes.
  if (boost::istarts_with(m_cachedDeviceType, "Tarvo") && pllMode()) {
    m_cachedDeviceType = "TarvoPLL";
  }
  m_deviceParams.setDeviceType(m_cachedDeviceType);
  m_isTarvo = boost::istarts_with(m_cachedDeviceType, "Tarvo");
  return m_deviceParams;
}

void PidAdvisorImpl::dropCachedDevice() {
  // Another device, or the other unit of a Tarvo, may be of another family.
  m_cachedDeviceType.clear();
  m_isTarvo = false;
  m_deviceParams = DeviceParams();
}

void PidAdvisorImpl::onChangeModelParam() {
  m_settings.modelChanged = true;
  resetStateIfRunning();
}

void PidAdvisorImpl::onChangeP() {
  if (pllMode()) {
    quantizePllP(m_settings.p);
    m_pParam->set(m_settings.p);
  }
  resetStateIfRunning();
}

void PidAdvisorImpl::onChangeI() {
  if (pllMode()) {
    quantizePllI(m_settings.i);
    m_iParam->set(m_settings.i);
  }
  resetStateIfRunning();
}

void PidAdvisorImpl::onChangeD() {
  if (pllMode()) {
    quantizePllD(m_settings.d);
    m_dParam->set(m_settings.d);
  }
  resetStateIfRunning();
}

void PidAdvisorImpl::onChangePidType() {
  dropCachedDevice();
  readDeviceConfiguration();
  onChangeP();
  onChangeI();
  onChangeD();
  onChangeModelParam();
}

void PidAdvisorImpl::onChangeDevice() {
  dropCachedDevice();
  readDeviceConfiguration();
}

// The cached type depends on the device and the PID type, not on the index, so the wiring alone is
// read again.
void PidAdvisorImpl::onChangeIndex() {
  readDeviceConfiguration();
}

// Maps the optimizer's fraction to 0.05 to 0.95, so 0.5 stays 0.5 and the ends remain free for the
// steps around it.
void PidAdvisorImpl::onAdviseProgress(double fraction) {
  m_progressParam->set(0.05 + 0.9 * fraction);
}

} // namespace impl
} // namespace vextro
