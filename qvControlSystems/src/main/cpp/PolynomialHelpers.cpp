/*
 * Polynomial arithmetic, grids and element-wise complex conversions for the control code.
 * Coefficients are stored leading first, which horner() relies on and evalRational() inherits from
 * it. The public overloads for real and complex vectors forward to shared templates. Most
 * functions return new vectors, but eqPolySize(), polyAdd() and stripLeadingZeros() change their
 * arguments.
 */
#include "PolynomialHelpers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vextro {
namespace control {

namespace {

constexpr double kNumericalZero = std::numeric_limits<double>::epsilon();

template <typename T> std::vector<T> convolve(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.empty() || b.empty()) {
    return {};
  }
  // The product has one coefficient fewer than both inputs together: {1, 2} and {1, 3} give {1, 5,
  // 6}.
  std::vector<T> r(a.size() + b.size() - 1, T(0));
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t k = 0; k < b.size(); ++k) {
      r[i + k] += a[i] * b[k];
    }
  }
  return r;
}

template <typename T> void equalise(std::vector<T>& a, std::vector<T>& b) {
  const size_t size = std::max(a.size(), b.size());
  // Zeros go at the back, so entries stay matched by index from the front: {1, 2} beside three
  // entries becomes {1, 2, 0}.
  a.resize(size, T(0));
  b.resize(size, T(0));
}

std::complex<double> horner(const std::vector<double>& p, std::complex<double> x) {
  auto it = std::find_if(p.begin(), p.end(), [](double c) { return c != 0.0; });
  std::complex<double> value = 0.0;
  for (; it != p.end(); ++it) {
    // For {1, 2, 3} at x = 2 the value runs 1, 4, 11. An empty or all-zero polynomial skips the
    // loop and gives 0.
    value = value * x + *it;
  }
  return value;
}

template <typename F> std::vector<double> eachOf(const ComplexVector& v, F f) {
  std::vector<double> r(v.size());
  std::transform(v.begin(), v.end(), r.begin(), f);
  return r;
}

} // namespace

std::vector<double> conv(const std::vector<double>& a, const std::vector<double>& b) {
  return convolve(a, b);
}

ComplexVector conv(const ComplexVector& a, const ComplexVector& b) {
  return convolve(a, b);
}

void eqPolySize(std::vector<double>& a, std::vector<double>& b) {
  equalise(a, b);
}

void eqPolySize(ComplexVector& a, ComplexVector& b) {
  equalise(a, b);
}

std::vector<double> polyAdd(std::vector<double>& a, std::vector<double>& b, double ka, double kb) {
  // Resizes the caller's vectors, so the shorter one keeps its padding after the call.
  eqPolySize(a, b);
  std::vector<double> r(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    r[i] = ka * a[i] + kb * b[i];
  }
  return r;
}

long stripLeadingZeros(std::vector<double>& p) {
  // The result is the degree before stripping: {0, 0, 1, 2} returns 3 and becomes {1, 2}. An empty
  // p returns -1.
  const long before = static_cast<long>(p.size()) - 1;
  p.erase(p.begin(), std::find_if(p.begin(), p.end(), [](double c) { return c != 0.0; }));
  return before;
}

std::complex<double> evalRational(const std::vector<double>& num, const std::vector<double>& den,
                                  std::complex<double> x) {
  const std::complex<double> infinite(std::numeric_limits<double>::infinity(), 0.0);
  // The numerator is tested first, so zero over zero gives 0, not infinity.
  if (allEqual(num, 0.0)) {
    return 0.0;
  }
  if (allEqual(den, 0.0)) {
    return infinite;
  }
  const std::complex<double> d = horner(den, x);
  if (d == 0.0) {
    return infinite;
  }
  return horner(num, x) / d;
}

bool allEqual(const std::vector<double>& v, double x) {
  // The tolerance is absolute: 1e-17 counts as 0. An empty vector passes, and a NaN element fails.
  return std::all_of(v.begin(), v.end(), [x](double e) { return std::abs(e - x) < kNumericalZero; });
}

std::vector<double> linspace(size_t n, double a, double b) {
  std::vector<double> r(n);
  // A single point is a.
  const double step = n > 1 ? (b - a) / static_cast<double>(n - 1) : 0.0;
  for (size_t i = 0; i < n; ++i) {
    // Computed from the index, not by repeated addition, so rounding errors do not build up along
    // the grid.
    r[i] = static_cast<double>(i) * step + a;
  }
  return r;
}

std::vector<double> logspace(size_t n, double a, double b) {
  // a and b are exponents of ten: n = 3 from 0 to 2 gives 1, 10, 100.
  std::vector<double> r = linspace(n, a, b);
  for (double& e : r) {
    e = std::pow(10.0, e);
  }
  return r;
}

std::vector<double> realParts(const ComplexVector& v) {
  return eachOf(v, [](std::complex<double> c) { return c.real(); });
}

std::vector<double> imagParts(const ComplexVector& v) {
  return eachOf(v, [](std::complex<double> c) { return c.imag(); });
}

std::vector<double> magnitudes(const ComplexVector& v) {
  return eachOf(v, [](std::complex<double> c) { return std::abs(c); });
}

std::vector<double> phases(const ComplexVector& v) {
  // Angles are in radians from -pi to pi and are not unwrapped from one element to the next.
  return eachOf(v, [](std::complex<double> c) { return std::atan2(c.imag(), c.real()); });
}

ComplexVector conjugates(const ComplexVector& v) {
  ComplexVector r(v.size());
  std::transform(v.begin(), v.end(), r.begin(), [](std::complex<double> c) { return std::conj(c); });
  return r;
}

} // namespace control
} // namespace vextro
