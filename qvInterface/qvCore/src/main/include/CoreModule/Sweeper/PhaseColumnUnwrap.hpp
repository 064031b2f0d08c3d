#pragma once
// Unwrapping of one phase column of a sweep result, one point at a time.
//
// The column is unwrapped in grid order from the raw (wrapped) phase of each
// measured point: an offset, starting at 0 against a previous raw value of 0,
// grows by 2π where a raw value lies more than π below the previous measured
// raw value and shrinks by 2π where it lies more than π above. Points not
// measured (NaN) take no part. Because the walk always starts from raw
// values, a value is never unwrapped twice, however many wraps the column
// holds. A point written after the last measured one costs O(1); a point
// written before it (binary scans) re-walks the measured points after it.

#include <cstddef>
#include <vector>

namespace vextro {

class PhaseColumnUnwrap {
public:
  /// Forgets every point: the next column has `pointCount` entries.
  void reset(size_t pointCount);
  /// Takes the raw phase of point `index` (column[index] as just written)
  /// and rewrites the measured entries of `column` that change. An index
  /// outside the column throws std::out_of_range.
  void update(std::vector<double>& column, size_t index);

private:
  /// Re-walks the measured points from `index` on.
  void walkFrom(std::vector<double>& column, size_t index);

  std::vector<double> m_raw;
  std::vector<double> m_offset;
  /// Highest measured index + 1; 0 when none is measured.
  size_t m_end = 0;
};

} // namespace vextro
