#pragma once
// Where a smoothed magnitude curve drops below a compare value: the last
// point of a current range's usable band.

#include <cstdint>
#include <vector>

namespace vextro {

struct BandwidthIndex {
  /// True when the curve crosses the compare value at most once.
  bool unambiguous;
  /// The selected point; -1 when there is none.
  int32_t index;
};

struct ComputeBandwidth {
  /// The last point at or above `compareValue` before `avgVals` drops below
  /// it for good: (true, k) for one clean crossing after k, (true, -1) when
  /// it never drops, (false, -1) when every point is below or the lengths
  /// differ (logged as a warning). A curve that drops and comes back gives
  /// (false, last point at or above); with `warnMultiple` it is logged, and
  /// the point is the last one at or above the least of `origVals` before
  /// that point.
  static BandwidthIndex computeIndex(const std::vector<double>& avgVals, const std::vector<double>& origVals,
                                     const double& compareValue, bool warnMultiple);
};

} // namespace vextro
