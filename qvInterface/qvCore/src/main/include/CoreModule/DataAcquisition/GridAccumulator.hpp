#pragma once
// Per-cell statistics of a grid being filled: every repetition of a row adds
// one value to each of its cells, from which a result cell shows the latest
// value, the mean or the standard deviation.

#include <cstdint>
#include <limits>
#include <vector>

namespace vextro {

/// Running statistics of one cell (Welford); all zero when cleared.
struct CellStatistics {
  uint64_t count = 0;
  double mean = 0.0;
  /// Sum of the squared deviations from the mean.
  double m2 = 0.0;
};

/// The cells of one output signal's grid.
struct GridAccumulator {
  /// "grid/rows" and the signal's columns when the accumulator was made.
  uint64_t rows = 0;
  uint64_t cols = 0;
  uint64_t cellCount = 0;
  /// Per cell: the timestamp of the last value added.
  std::vector<uint64_t> timestamps;
  std::vector<CellStatistics> cells;
};

/// What one signal's row gives its grid's chunk header besides the grid shape.
struct GridRowHeader {
  /// Low bits of the FFT window of a demodulator spectrum, else 0.
  uint32_t moduleFlags = 0;
  /// Column spacing (s or Hz) and the time or frequency of column 0.
  double colDelta = 0.0;
  double colOffset = 0.0;
  double center = 0.0;
  double nenbw = std::numeric_limits<double>::quiet_NaN();
  /// The filter whose noise-equivalent bandwidth the header shows; NaN: none.
  double filterTimeConstant = std::numeric_limits<double>::quiet_NaN();
  uint64_t filterOrder = 1;
};

} // namespace vextro
