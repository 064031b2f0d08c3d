#pragma once
// Smoothing of measured impedance traces before their bandwidth is taken.

#include <complex>
#include <cstdint>
#include <vector>

namespace vextro {

/// A centred moving average: every output is the mean of a window centred
/// on it, `order` samples wide in the middle and narrower towards the ends,
/// where the first and the last output equal their inputs.
class MovingAverageFilter {
public:
  /// A window of `ahead` samples on either side of the output point.
  explicit MovingAverageFilter(uint64_t ahead = 2) : order(2 * ahead + 1), ahead(ahead), behind(ahead + 1) {}

  /// Fills y (resized to the length of x) with the averages of x. An x
  /// shorter than `order` is logged as an error and copied unfiltered; a
  /// non-empty y of another length is logged as a warning and resized.
  void filter(const std::vector<std::complex<double>>& x, std::vector<std::complex<double>>& y) const;

  /// Window length, and divisor of a full window.
  const uint64_t order;
  /// Offset of the sample that enters the window.
  const uint64_t ahead;
  /// Offset of the sample that leaves the window.
  const uint64_t behind;
};

} // namespace vextro
