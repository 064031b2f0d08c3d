#pragma once
// Unwrapping of one phase column of a sweep result, one point at a time, in
// any write order (sequential, reverse, binary).
//
// The column is unwrapped in grid order from the raw (wrapped) phase of each
// measured point: the number of turns, starting at 0 against a previous raw
// value of 0, grows by one where a raw value lies more than π below the
// previous measured raw value and shrinks by one where it lies more than π
// above. Points not measured (NaN) take no part. Because the turns always
// come from raw values, a value is never unwrapped twice. A point looks for
// its measured neighbours (at once before the first or after the last
// measured point; in a binary scan across the current spacing, O(log n) per
// point on average); the measured points after it are rewritten only when it
// changes the turns between its neighbours, that is when their unwrapped
// values change.

#include <cstddef>
#include <cstdint>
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
  static constexpr size_t none = static_cast<size_t>(-1);
  /// The nearest measured point before, respectively after, `index`; none
  /// when there is none.
  size_t measuredBefore(size_t index) const;
  size_t measuredAfter(size_t index) const;

  std::vector<double> m_raw;
  /// Whole turns added to each measured raw value.
  std::vector<int64_t> m_turns;
  /// The first and the last measured point; none while none is measured.
  size_t m_first = none;
  size_t m_last = none;
};

} // namespace vextro
