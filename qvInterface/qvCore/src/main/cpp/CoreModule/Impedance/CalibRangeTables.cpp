/*
 * Builds the tables of range conditions that impedance compensation works through, one function
 * for each of two device families. An entry pairs a voltage range with a current range and names,
 * for short, open and load, the entries its trace is derived from; an empty list means that the
 * trace is measured. The lists hold positions in the same table, so the order in which entries are
 * appended is part of the data and must not change without renumbering the lists.
 */
#include "CoreModule/Impedance/CalibRange.hpp"

#include <array>
#include <cstddef>

namespace vextro {

namespace {

using Sources = std::vector<uint64_t>;

// The current input range is the current range after both gain factors: 10 uA with gain 1000 and
// factor 10 gives 0.1, and 10 mA with gain 100 and factor 1 gives 1.
CalibRange rangeEntry(float voltageRange, float currentRange, uint64_t gain, uint64_t gainFactor) {
  CalibRange entry;
  entry.voltageRange = voltageRange;
  entry.currentRange = currentRange;
  entry.extCurrentGain = gain;
  entry.extCurrentGainFactor = gainFactor;
  entry.currentInputRange = currentRange * static_cast<float>(gain) * static_cast<float>(gainFactor);
  return entry;
}

/// A table whose two-terminal traces are made as the four-terminal ones.
void copyFourTerminalSources(std::vector<CalibRange>& table) {
  // Overwrites the two-terminal fields of every entry, so it has to run after the last change to
  // the four-terminal ones.
  for (CalibRange& entry : table) {
    entry.short2T = entry.short4T;
    entry.open2T = entry.open4T;
    entry.load2T = entry.load4T;
    entry.loadStep2T = entry.loadStep4T;
  }
}

/// Derived traces of one Ondra internal entry.
struct OndraSources {
  // There is no list for the open: ondraCalibRanges() leaves the open lists of its internal
  // entries as rangeEntry() made them.
  Sources short4T;
  Sources load4T;
  Sources short2T;
  Sources load2T;
};

// Entry 6 c + v: current range c (10 mA down to 100 nA), voltage range v
// (3 V down to 10 mV).
const std::array<OndraSources, 36>& ondraInternalSources() {
  // Entry 19 is 6 * 3 + 1, so 10 uA and 1 V: its four-terminal short comes from entry 13 and its
  // load from entries 20, 13 and 14. Rows must stay in step with the loops of ondraCalibRanges().
  static const std::array<OndraSources, 36> sources = {{
      {{}, {}, {}, {}},
      {{}, {}, {0}, {0}},
      {{}, {}, {0}, {0}},
      {{}, {2, 15, 14}, {0}, {0}},
      {{}, {2, 16, 14}, {0}, {0}},
      {{}, {2, 17, 14}, {0}, {0}},
      {{10, 0, 4}, {}, {}, {}},
      {{10, 1, 4}, {}, {6}, {6}},
      {{10, 2, 4}, {}, {6}, {6}},
      {{10, 3, 4}, {8, 15, 14}, {6}, {6}},
      {{}, {8, 16, 14}, {6}, {6}},
      {{}, {8, 17, 14}, {6}, {6}},
      {{17, 0, 5}, {}, {}, {}},
      {{17, 1, 5}, {}, {12}, {12}},
      {{17, 2, 5}, {}, {12}, {12}},
      {{17, 3, 5}, {}, {12}, {12}},
      {{17, 4, 5}, {}, {12}, {12}},
      {{}, {}, {12}, {12}},
      {{12}, {20, 12, 14}, {12}, {}},
      {{13}, {20, 13, 14}, {12}, {18}},
      {{14}, {}, {12}, {18}},
      {{15}, {22, 15, 16}, {12}, {18}},
      {{16}, {}, {12}, {18}},
      {{17}, {22, 17, 16}, {12}, {18}},
      {{12}, {}, {12}, {}},
      {{13}, {}, {12}, {24}},
      {{14}, {}, {12}, {24}},
      {{15}, {}, {12}, {24}},
      {{16}, {}, {12}, {24}},
      {{17}, {}, {12}, {24}},
      {{12}, {33, 24, 27}, {12}, {}},
      {{13}, {33, 25, 27}, {12}, {30}},
      {{14}, {33, 26, 27}, {12}, {30}},
      {{15}, {}, {12}, {30}},
      {{16}, {33, 28, 27}, {12}, {30}},
      {{17}, {33, 29, 27}, {12}, {30}},
  }};
  return sources;
}

} // namespace

CalibRangeTables tarvoCalibRanges() {
  struct CurrentRange {
    float range;
    uint64_t gain;
    uint64_t gainFactor;
  };
  // The gains keep the current input range at 1 for the two upper current ranges and at 0.1 for
  // the two lower ones.
  constexpr CurrentRange currentRanges[] = {
      {10e-3f, 100, 1}, {1e-3f, 1000, 1}, {100e-6f, 1000, 1}, {10e-6f, 1000, 10}};
  constexpr float voltageRanges[] = {1.5f, 1.0f, 0.3f, 0.05f};

  CalibRangeTables tables;
  // Currents are the outer loop, so the position is 4 c + v; entry 9 is 100 uA at 1 V. The
  // assignments below rely on this.
  for (const CurrentRange& current : currentRanges) {
    for (const float voltage : voltageRanges) {
      tables.internal.push_back(rangeEntry(voltage, current.range, current.gain, current.gainFactor));
    }
  }
  std::vector<CalibRange>& internal = tables.internal;
  // Of the 16 entries, seven derive their load and five of these also their short, from the same
  // sources. The remaining lists stay as rangeEntry() made them.
  internal[2].load4T = {1, 6, 5};
  internal[3].load4T = {1, 7, 5};
  internal[8].short4T = internal[8].load4T = {10, 4, 6};
  internal[9].short4T = internal[9].load4T = {10, 5, 6};
  internal[12].short4T = internal[12].load4T = {15, 4, 7};
  internal[13].short4T = internal[13].load4T = {15, 5, 7};
  internal[14].short4T = internal[14].load4T = {15, 10, 11};
  copyFourTerminalSources(internal);

  tables.user.push_back(rangeEntry(1.0f, 10e-3f, 100, 1));
  copyFourTerminalSources(tables.user);
  return tables;
}

CalibRangeTables ondraCalibRanges() {
  constexpr float currentRanges[] = {10e-3f, 1e-3f, 100e-6f, 10e-6f, 1e-6f, 100e-9f};
  constexpr float voltageRanges[] = {3.0f, 1.0f, 0.3f, 0.1f, 0.03f, 0.01f};
  constexpr size_t voltageCount = sizeof(voltageRanges) / sizeof(voltageRanges[0]);

  CalibRangeTables tables;
  for (size_t c = 0; c < sizeof(currentRanges) / sizeof(currentRanges[0]); ++c) {
    for (size_t v = 0; v < voltageCount; ++v) {
      // With gain and factor 1 the current input range equals the current range itself.
      CalibRange entry = rangeEntry(voltageRanges[v], currentRanges[c], 1, 1);
      // The fourth load serves the four-terminal ranges from 1 uA down, the
      // two-terminal ones from 10 uA down.
      entry.loadStep4T = c < 4 ? 2 : 3;
      entry.loadStep2T = c < 3 ? 2 : 3;
      const OndraSources& sources = ondraInternalSources()[voltageCount * c + v];
      entry.short4T = sources.short4T;
      entry.load4T = sources.load4T;
      entry.short2T = sources.short2T;
      entry.load2T = sources.load2T;
      tables.internal.push_back(entry);
    }
  }

  // Every current range below the first takes the short and open of the
  // first entry.
  for (const float current : {10e-3f, 100e-6f, 1e-6f}) {
    tables.user.push_back(rangeEntry(3.0f, current, 1, 1));
  }
  for (const float current : {10e-3f, 1e-3f, 100e-6f, 10e-6f, 1e-6f, 100e-9f}) {
    tables.highImpedance.push_back(rangeEntry(3.0f, current, 1, 1));
  }
  for (std::vector<CalibRange>* table : {&tables.user, &tables.highImpedance}) {
    // Starts at 1 because entry 0 is the source the others refer to and so has to be measured
    // itself.
    for (size_t i = 1; i < table->size(); ++i) {
      (*table)[i].short4T = {0};
      (*table)[i].open4T = {0};
    }
  }
  // Positions 4 and 5 are 1 uA and 100 nA, which use the fourth load as in the internal table.
  tables.highImpedance[4].loadStep4T = 3;
  tables.highImpedance[5].loadStep4T = 3;
  return tables;
}

} // namespace vextro
