#pragma once
// The range conditions of an impedance compensation: one per combination of
// voltage and current range that gets a compensation trace, with the rule
// by which a trace that is not measured is made from the others.

#include <cstdint>
#include <vector>

namespace vextro {

struct CalibRange {
  /// Sources of this entry's trace per standard, as indices into the same
  /// table: none, the trace is measured; one index a, it is a copy of
  /// entry a's; three indices a, b, c, it is a * b / c point by point.
  std::vector<uint64_t> short4T;
  std::vector<uint64_t> open4T;
  std::vector<uint64_t> load4T;
  std::vector<uint64_t> short2T;
  std::vector<uint64_t> open2T;
  std::vector<uint64_t> load2T;
  /// The step that measures this entry's load: 2 (third load) or 3
  /// (fourth, high-impedance load).
  uint64_t loadStep4T = 2;
  uint64_t loadStep2T = 2;
  /// V.
  float voltageRange = 0;
  /// A.
  float currentRange = 0;
  /// currentRange * extCurrentGain * extCurrentGainFactor in single
  /// precision: the range of the input that sees the current (A on Ondra
  /// devices, V behind a Tarvo device's external current amplifier).
  float currentInputRange = 0;
  uint64_t extCurrentGain = 1;
  uint64_t extCurrentGainFactor = 1;
  double currentOffset = 0;
};

/// The three range tables of a device family.
struct CalibRangeTables {
  /// Traces of an internal compensation.
  std::vector<CalibRange> internal;
  /// Traces of a user compensation.
  std::vector<CalibRange> user;
  /// Traces of a user compensation with a high-impedance fourth load.
  std::vector<CalibRange> highImpedance;
};

/// Tarvo: 16 internal entries, whose two-terminal sources and load step
/// equal their four-terminal ones, 1 user entry, no high-impedance table.
CalibRangeTables tarvoCalibRanges();
/// Ondra: 36 internal entries, 3 user and 6 high-impedance entries.
CalibRangeTables ondraCalibRanges();

} // namespace vextro
