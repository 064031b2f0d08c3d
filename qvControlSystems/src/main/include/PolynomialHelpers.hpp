#pragma once
// Coefficient-vector and grid helpers shared by the control models.
// Polynomials hold the highest power first.

#include <complex>
#include <cstddef>
#include <vector>

namespace vextro {
namespace control {

using ComplexVector = std::vector<std::complex<double>>;

/// Product of two polynomials (full convolution); empty when either is.
std::vector<double> conv(const std::vector<double>& a, const std::vector<double>& b);
ComplexVector conv(const ComplexVector& a, const ComplexVector& b);

/// Appends zeros to the shorter vector until both have one length.
void eqPolySize(std::vector<double>& a, std::vector<double>& b);
void eqPolySize(ComplexVector& a, ComplexVector& b);

/// ka·a + kb·b after eqPolySize(a, b).
std::vector<double> polyAdd(std::vector<double>& a, std::vector<double>& b, double ka, double kb);

/// Removes the exact zeros before the first non-zero element (all of them
/// when there is none); returns the former length minus one.
long stripLeadingZeros(std::vector<double>& p);

/// num(x)/den(x): 0 for a numerically zero numerator, +inf for a
/// numerically zero denominator or a denominator value of exactly 0.
std::complex<double> evalRational(const std::vector<double>& num, const std::vector<double>& den,
                                  std::complex<double> x);

/// True when every element lies within 2^-52 of x (also when v is empty).
bool allEqual(const std::vector<double>& v, double x);

/// n points from a to b; empty for n = 0.
std::vector<double> linspace(size_t n, double a, double b);
/// 10 raised to linspace(n, a, b).
std::vector<double> logspace(size_t n, double a, double b);

std::vector<double> realParts(const ComplexVector& v);
std::vector<double> imagParts(const ComplexVector& v);
std::vector<double> magnitudes(const ComplexVector& v);
/// atan2(imaginary, real) in radians.
std::vector<double> phases(const ComplexVector& v);
ComplexVector conjugates(const ComplexVector& v);

} // namespace control
} // namespace vextro
