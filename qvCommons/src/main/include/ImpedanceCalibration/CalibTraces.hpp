#pragma once
// The impedance module's calibration data: a header describing the
// compensation, the device's two frequency-limit tables and the
// calibration traces.

#include "ImpedanceCalibration/CalibTrace.hpp"
#include "ImpedanceCalibration/ImpedanceCalibNames.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vextro {

/// One entry of a frequency-limit table: a current range and the frequency
/// up to which it may be used. Empty entries are {0, 0}.
struct FreqLimit {
  /// Current range, A.
  double range = 0;
  /// Limit frequency, Hz.
  double freq = 0;
};

/// Entries of a filled frequency-limit table.
constexpr size_t kFreqLimitEntries = 8;

struct CalibTraces {
  uint32_t version = 1;
  /// Device serial, as in node paths.
  std::string device;
  std::string time;
  std::string comment;
  std::string preamp;
  std::string lastInternalCalib;
  ImpedanceCalibMode_enum mode = CALIB_MODE_NONE;
  /// Compensation sweep, Hz.
  double start = 1000;
  double stop = 10000;
  int64_t points = 2;
  std::vector<double> compDelay;
  /// Four- and two-terminal limits; empty until filled.
  std::vector<FreqLimit> freqLimit4T;
  std::vector<FreqLimit> freqLimit2T;
  /// Input numbers (0, 8 or 9).
  int64_t currentInput = 0;
  int64_t voltageInput = 0;
  std::vector<CalibTrace> traces;

  /// Whether a trace read from a file or the device can be kept. Every data
  /// list whose length differs from `frequency` becomes that many NaN
  /// values. Invalid without frequencies (nothing changed, nothing logged)
  /// and without voltage or current ranges (status message "Calib trace is
  /// invalid as some data is missing.").
  static bool isTraceValid(CalibTrace& trace);

  /// True without traces, or when the first open value of the first trace
  /// is missing (NaN or no value at all).
  bool isOpenDataMissing() const;

  /// Replaces both frequency-limit tables with the 8-entry defaults.
  void setDefaultFreqLimits();
};

} // namespace vextro
