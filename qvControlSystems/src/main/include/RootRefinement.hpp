#pragma once
// Judging and refining a root set of a real polynomial: the backward error
// of a root and a joint refinement of all roots at once.

#include "PolynomialHelpers.hpp"

#include <vector>

namespace vextro {
namespace control {

/// |p(z)| / Σ|p_i|·|z|^i, evaluated in extended precision: the relative
/// change of the coefficients that makes z an exact root of p. Infinite
/// for a z that is not finite.
double rootBackwardError(const std::vector<double>& p, std::complex<double> z);

/// The largest backward error over the roots (0 for none).
double largestBackwardError(const std::vector<double>& p, const ComplexVector& roots);

/// How far the coefficients rebuilt from the roots, p[0]·Π(z - r), lie from
/// p's: the largest |rebuilt_k - p_k| / (|p[0]|·s_k), s = Π(z + |r|) the
/// size the rebuilding works at, so that neither the rounding of large
/// roots nor the cancellation of roots around a circle counts. Small when
/// the set is, as a whole, the roots of coefficients near p's; large when
/// estimates crowd around some roots of a cluster and miss others, even if
/// each has a small backward error. Infinite for a root that is not finite.
double rootSetBackwardError(const std::vector<double>& p, const ComplexVector& roots);

/// Refines a complete root set of p (p without trailing zeros, one root
/// per degree) by Aberth-Ehrlich sweeps in extended precision, then makes
/// real roots exactly real and pairs exact conjugates in consecutive entries.
void refineRoots(const std::vector<double>& p, ComplexVector& roots);

} // namespace control
} // namespace vextro
