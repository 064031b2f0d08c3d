#pragma once
// Resampling of one scope channel at the positions j + x (|x| <= 0.5):
// linear or PCHIP (piecewise cubic Hermite, shape-preserving slopes, unit
// spacing) between the neighbouring samples, extrapolated from the first
// or last interval beyond the ends; then scaled to physical values.

#include <cstddef>
#include <vector>

namespace vextro {

/// out[j] = I(j + x) * scaling + offset for j < count (count <= n), I the
/// straight line through neighbouring samples. x = 0 or n < 2 takes the
/// samples as they are.
template <class S>
void resampleLinear(const S* in, size_t n, size_t count, float x, float scaling, float offset, float* out);

/// As resampleLinear with the PCHIP interpolant; `slopes` is scratch space.
template <class S>
void resamplePchip(const S* in, size_t n, size_t count, float x, float scaling, float offset, float* out,
                   std::vector<float>& slopes);

} // namespace vextro
