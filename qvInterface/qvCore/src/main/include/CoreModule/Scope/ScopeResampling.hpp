#pragma once
// Resampling of one scope channel at the positions j + x (|x| <= 0.5):
// linear or PCHIP (piecewise cubic Hermite, shape-preserving slopes, unit
// spacing) between the neighbouring samples, extrapolated from the first
// or last interval beyond the ends; then scaled to physical values.

#include <cstddef>
#include <vector>

namespace vextro {

enum class ScopeResampling { linear = 0, pchip = 1 };

/// out[j] = I(j + x) * scaling + offset for j < count (count <= n).
/// x = 0 or n < 2 takes the samples as they are.
template <class S>
void resampleScopeChannel(const S* in, size_t n, size_t count, float x, ScopeResampling mode, float scaling,
                          float offset, float* out, std::vector<float>& slopes);

} // namespace vextro
