#pragma once
// Roots of real polynomials (the three-stage shift method of Jenkins and
// Traub, RPOLY, judged by backward error, with the companion matrix's
// eigenvalues behind it) and the zero-pole-gain form of a transfer function.

#include "PolynomialHelpers.hpp"
#include "TransferFn.hpp"

#include <vector>

namespace vextro {
namespace control {

/// The largest degree the root finder accepts.
constexpr int maxPolynomialDegree = 100;

/// Roots of coefficients[0..degree] (leading first) into realParts and
/// imagParts (degree entries each). On return degree holds the number of
/// roots found: all of them, those found before a failure to converge, -1
/// for a degree above 100, 0 for a leading coefficient of exactly 0. Roots
/// at the origin come first; a complex pair takes two consecutive entries.
/// The roots are not refined. Never throws; failures are logged.
void findPolynomialRoots(const double* coefficients, int& degree, double* realParts, double* imagParts);

/// Every root of p, leading zeros dropped; empty below degree 1 and above
/// degree 100 (logged). The shift method's roots, refined jointly; when a
/// root's backward error or the set's (rootSetBackwardError) exceeds
/// 4·ε·degree, also the eigenvalues of the companion matrix, and of the
/// sets whose every root meets that bound the one most consistent as a
/// set. Throws QVException for a coefficient that is not finite, when no
/// set's roots meet the bound and when a root lies beyond the f64 range
/// (overflowing, or rounded away in the subnormals). Every iteration on the
/// way is bounded: any coefficients end with roots or that error.
ComplexVector roots(const std::vector<double>& p);

/// rootList = roots(p); returns p's leading non-zero coefficient (0 when p
/// is all zeros, NaN when p is empty, and then rootList stays as it was).
double polyFactor(const std::vector<double>& p, ComplexVector& rootList);

struct ZpkForm {
  ComplexVector zeros;
  ComplexVector poles;
  double gain = 1;
};

/// Zeros, poles and gain of G; a zero numerator gives gain 0 and no poles.
ZpkForm zpk(const TransferFn& G);

} // namespace control
} // namespace vextro
