#pragma once
// The PLL loop model's plain transfer functions in z and the polynomial
// arithmetic on their coefficient vectors. [c0, c1, ..., cn] stands for
// c0·z^n + ... + cn: zeros at the front only lower the degree. Numerator
// and denominator of a record have one length; the evaluation relies on it.
// NaN counts as a non-zero coefficient everywhere.

#include <cstdint>
#include <vector>

namespace vextro {
namespace impl {

struct PllTransferFunction {
  std::vector<double> numerator;
  std::vector<double> denominator;
  /// Seconds.
  double sampleTime = 1.0;
};

/// A factor of a product of transfer functions: `function` ^ `exponent`.
struct PllTransferFactor {
  PllTransferFunction function;
  uint64_t exponent = 1;
};

using PllFactorList = std::vector<PllTransferFactor>;

PllTransferFunction makeTransferFunction(std::vector<double> numerator, std::vector<double> denominator,
                                         double sampleTime);

/// The product, of length len(a) + len(b) - 1 (empty when one factor is
/// empty and the other has one element). Two empty factors throw
/// QVException.
std::vector<double> multiplyPolynomials(const std::vector<double>& a, const std::vector<double>& b);

/// Removes the zeros before the first and after the last non-zero
/// coefficient; returns the index of the last non-zero coefficient in the
/// untrimmed vector, -1 when there is none (v becomes empty).
long trimPolynomial(std::vector<double>& v);

/// Reverses v, then trims it as trimPolynomial; returns how many trailing
/// zeros v had (0 when all are zero).
uint64_t trimReversedPolynomial(std::vector<double>& v);

/// Pads the shorter of numerator and denominator with leading zeros, then
/// removes the leading and trailing positions at which both are zero.
void equalizeAndTrim(PllTransferFunction& f);

} // namespace impl
} // namespace vextro
