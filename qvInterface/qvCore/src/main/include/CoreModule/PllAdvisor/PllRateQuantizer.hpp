#pragma once
// The loop rates of the PLL: 14062500 Hz / 2^k, k = 0 to 7.

#include <cstdint>

namespace vextro {
namespace impl {

/// The loop rate nearest to `rate` (Hz) on a logarithmic scale; `rateIndex`
/// receives k. Rates of 0 or below, NaN, infinities and rates too small to
/// divide by give 14062500 (k = 0).
double quantizePllRate(double rate, uint64_t& rateIndex);

} // namespace impl
} // namespace vextro
