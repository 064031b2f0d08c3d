#include "ImpedanceCalibration/InterpolatorComplexPchip.hpp"

#include "QVException.hpp"

#include <cmath>

namespace vextro {

namespace {

using Complex = std::complex<double>;

// Direction of z as a unit phasor; 0 for 0.
Complex pchipSign(Complex z) {
  const double modulus = std::abs(z);
  return modulus == 0 ? Complex(0, 0) : z / modulus;
}

// Secants that are real multiples of each other must compare like the real
// scheme's signs, so phasors equal to rounding count as equal. A NaN part
// makes them differ.
bool pchipSameSign(Complex a, Complex b) {
  constexpr double tolerance = 1e-12;
  const Complex sa = pchipSign(a);
  const Complex sb = pchipSign(b);
  return std::abs(sa.real() - sb.real()) <= tolerance && std::abs(sa.imag() - sb.imag()) <= tolerance;
}

bool pchipIsZero(Complex z) {
  return z.real() == 0 && z.imag() == 0;
}

} // namespace

Complex pchipEndSlope(double h0, double h1, Complex a, Complex b) {
  const Complex d = ((2 * h0 + h1) * a - h0 * b) / (h0 + h1);
  if (!pchipSameSign(d, a)) {
    return 0;
  }
  if (!pchipSameSign(b, a) && std::abs(3.0 * a) < std::abs(d)) {
    return 3.0 * a;
  }
  return d;
}

void InterpolatorComplexPchip::computeSlopes(const std::vector<double>& x, const std::vector<Complex>& y) {
  const size_t n = x.size();
  if (n < 2) {
    return;
  }
  if (y.size() < n) {
    QV_THROW(QVException("Interpolation needs a value for each abscissa."));
  }
  // Repeated abscissae would spread inf and NaN into the neighbouring
  // intervals; NaN abscissae (not measured) give NaN results instead.
  for (size_t k = 0; k + 1 < n; ++k) {
    if (x[k + 1] <= x[k]) {
      QV_THROW(QVException("Interpolation abscissae must be strictly increasing."));
    }
  }
  // The secants live in `quadratic` until the coefficients replace them, so
  // that preparing allocates nothing beyond the three lists.
  m_slopes.assign(n, Complex(0, 0));
  m_cubic.resize(n - 1);
  m_quadratic.resize(n - 1);
  std::vector<Complex>& delta = m_quadratic;
  for (size_t k = 0; k + 1 < n; ++k) {
    delta[k] = (y[k + 1] - y[k]) / (x[k + 1] - x[k]);
  }

  for (size_t k = 1; k + 1 < n; ++k) {
    if (pchipIsZero(delta[k - 1]) || pchipIsZero(delta[k])) {
      continue;
    }
    const double h0 = x[k] - x[k - 1];
    const double h1 = x[k + 1] - x[k];
    const double w1 = 2 * h1 + h0;
    const double w2 = h1 + 2 * h0;
    const Complex denominator = w1 / delta[k - 1] + w2 / delta[k];
    // Secants of opposite direction and equal weight cancel: a turning point.
    if (!pchipIsZero(denominator)) {
      m_slopes[k] = (w1 + w2) / denominator;
    }
  }
  if (n >= 3) {
    m_slopes[0] = pchipEndSlope(x[1] - x[0], x[2] - x[1], delta[0], delta[1]);
    m_slopes[n - 1] = pchipEndSlope(x[n - 1] - x[n - 2], x[n - 2] - x[n - 3], delta[n - 2], delta[n - 3]);
  }

  for (size_t j = 0; j + 1 < n; ++j) {
    const double h = x[j + 1] - x[j];
    m_cubic[j] = (m_slopes[j] - 2.0 * delta[j] + m_slopes[j + 1]) / (h * h);
    m_quadratic[j] = (3.0 * delta[j] - 2.0 * m_slopes[j] - m_slopes[j + 1]) / h;
  }
}

Complex InterpolatorComplexPchip::interpolate(const std::vector<double>& x, const std::vector<Complex>& y,
                                              size_t i, double xq) {
  if (!prepared()) {
    computeSlopes(x, y);
  }
  // Lists shorter than the prepared ones would be read past their end.
  if (i == 0 || i > m_cubic.size() || i >= x.size() || i > y.size()) {
    QV_THROW(QVException("Interpolation interval out of range."));
  }
  const size_t j = i - 1;
  const double t = xq - x[j];
  return ((m_cubic[j] * t + m_quadratic[j]) * t + m_slopes[j]) * t + y[j];
}

} // namespace vextro
