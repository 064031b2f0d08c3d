#pragma once
// Roots of a real polynomial as the eigenvalues of its balanced companion
// matrix: slower than the shift method, but it does not depend on
// shifts converging.

#include "PolynomialHelpers.hpp"

#include <vector>

namespace vextro {
namespace control {

/// The roots of p (highest power first, p[0] and p.back() non-zero, at
/// least two coefficients); real roots exactly real. None when the QR
/// iteration does not converge.
ComplexVector companionRoots(const std::vector<double>& p);

} // namespace control
} // namespace vextro
