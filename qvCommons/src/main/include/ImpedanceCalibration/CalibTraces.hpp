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

  /// The instrument's little-endian calibration blob, replacing the
  /// contents of `blob`; nothing without traces. Every trace must have
  /// each data list as long as `frequency`.
  void writeCalibTraceBlob(std::vector<uint8_t>& blob) const;

  /// Reads a blob, also of older layouts without the optional parts:
  /// overwrites the header fields it holds and appends the delays, the
  /// limit tables and the valid traces (interpolators prepared). Throws
  /// QVException on structural errors, among them any length, address or
  /// count that points beyond the blob; what was read before stays.
  void parseCalibTraceBlob(const std::vector<uint8_t>& blob);

  /// The ".cal" JSON text, replacing the contents of `text` (unchanged
  /// when it throws: a mode or input number without a name).
  void writeCalibTraceJSON(std::vector<uint8_t>& text) const;

  /// Reads a ".cal" text; keys and names are matched regardless of case and
  /// unknown keys are ignored. An empty text changes nothing; otherwise
  /// the traces go once the text has parsed, the header is replaced after
  /// its member has been read whole and the valid traces are appended.
  /// Throws Property Tree's errors for bad syntax and values and
  /// QVException for an unknown input name and for an internal
  /// calibration whose device is not `serial` (compared regardless of
  /// case).
  void parseCalibTraceJSON(const std::vector<uint8_t>& text, const std::string& serial);

  // Traces that are not measured are made from others: with one source a,
  // trace `index` takes a's values, conditions (and, four-terminal,
  // frequencies) of the standard and ORs in the copy bit (0x10, 0x20, 0x40,
  // 0x4000, 0x4000); with three sources a, b, c it takes a's and scales the
  // standard's values by b / c point by point, ORing in 0x1, 0x2, 0x4,
  // 0x100 or 0x400. The short also takes a's COMMONMODE values.
  // QVException "Illegal calculation rule for impedance trace." for any
  // other number of sources, and also for an index beyond the traces and
  // for values of b or c that are not as many as a's.

  void calculateShort4T(size_t index, const std::vector<uint64_t>& sources);
  void calculateOpen4T(size_t index, const std::vector<uint64_t>& sources);
  void calculateLoad4T(size_t index, const std::vector<uint64_t>& sources);
  void calculateShort2T(size_t index, const std::vector<uint64_t>& sources);
  void calculateLoad2T(size_t index, const std::vector<uint64_t>& sources);
};

} // namespace vextro
