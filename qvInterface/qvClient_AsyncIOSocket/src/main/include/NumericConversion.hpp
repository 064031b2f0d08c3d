#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace vextro {

/// A double as the integer type Int, truncated toward zero. Values beyond
/// Int's range saturate and NaN gives 0, where a plain cast would be
/// undefined.
template <class Int> Int truncateSaturating(double value) {
  static_assert(std::is_integral<Int>::value, "an integer type");
  // 2^digits is one above Int's maximum and exact as a double.
  const double limit = std::ldexp(1.0, std::numeric_limits<Int>::digits);
  if (std::isnan(value)) {
    return 0;
  }
  if (value >= limit) {
    return std::numeric_limits<Int>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<Int>::min())) {
    return std::numeric_limits<Int>::min();
  }
  return static_cast<Int>(value);
}

/// a * b, the largest value where the product does not fit.
inline uint64_t multiplySaturating(uint64_t a, uint64_t b) {
  uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<uint64_t>::max() : product;
}

/// A double as a signed 64-bit integer (truncateSaturating).
inline int64_t truncateToInteger(double value) { return truncateSaturating<int64_t>(value); }

} // namespace vextro
