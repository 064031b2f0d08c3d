#pragma once
// Snapping of PID coefficients to the values the Tarvo PLL's registers can
// hold. Negative values (and values below 1e-20) become 0; NaN becomes the
// largest value of the grid.

namespace vextro {
namespace impl {

void quantizePllP(double& x);
void quantizePllI(double& x);
void quantizePllD(double& x);

} // namespace impl
} // namespace vextro
