#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace vextro {

/// A double as a signed 64-bit integer, truncated toward zero. Values
/// beyond the range saturate and NaN gives 0, where a plain cast would be
/// undefined.
inline int64_t truncateToInteger(double value) {
  constexpr double limit = 9223372036854775808.0; // 2^63
  if (std::isnan(value)) {
    return 0;
  }
  if (value >= limit) {
    return std::numeric_limits<int64_t>::max();
  }
  if (value <= -limit) {
    return std::numeric_limits<int64_t>::min();
  }
  return static_cast<int64_t>(value);
}

} // namespace vextro
