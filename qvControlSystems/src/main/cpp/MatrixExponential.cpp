#include "MatrixExponential.hpp"
#include "MatrixBalancing.hpp"
#include "QVException.hpp"

#include <boost/numeric/ublas/lu.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vextro {
namespace control {

namespace ublas = boost::numeric::ublas;

namespace {

// Scales m in place to D⁻¹·m·D with D a diagonal of powers of two, so that
// each row and its column have similar norms, and returns D's diagonal.
// Canonical forms carry coefficients near 1e50 beside ones; without this the
// scaling-and-squaring below would square hundreds of times and lose all
// accuracy.
std::vector<double> balanceInPlace(Matrix& m) {
  const size_t n = m.size1();
  std::vector<double> scale(n, 1.0);
  bool converged = false;
  for (int sweep = 0; sweep < maxBalancingSweeps && !converged; ++sweep) {
    converged = true;
    for (size_t i = 0; i < n; ++i) {
      double column = 0;
      double row = 0;
      for (size_t j = 0; j < n; ++j) {
        if (j != i) {
          column += std::abs(m(j, i));
          row += std::abs(m(i, j));
        }
      }
      const double factor = balancingFactor(column, row);
      if (factor != 1.0) {
        converged = false;
        scale[i] *= factor;
        for (size_t j = 0; j < n; ++j) {
          m(i, j) /= factor;
          m(j, i) *= factor;
        }
      }
    }
  }
  return scale;
}

template <typename Real> Real infinityNorm(const Matrix& m) {
  Real norm = 0;
  for (size_t i = 0; i < m.size1(); ++i) {
    Real row = 0;
    for (size_t j = 0; j < m.size2(); ++j) {
      row += std::abs(m(i, j));
    }
    if (std::isnan(row)) {
      return row;
    }
    norm = std::max(norm, row);
  }
  return norm;
}

bool allFinite(const Matrix& m) {
  return std::all_of(m.data().begin(), m.data().end(), [](double x) { return std::isfinite(x); });
}

// Squarings that bring the norm below 1/2, where the Padé (6, 6) error is
// below double rounding. A norm beyond the f64 range (finite entries whose
// row sums overflow) is taken in the wider type: at most 1032 squarings.
int squaringsFor(const Matrix& m) {
  int exponent = 0;
  const double norm = infinityNorm<double>(m);
  if (std::isinf(norm) && allFinite(m)) {
    std::frexp(infinityNorm<long double>(m), &exponent);
    return exponent + 1;
  }
  if (!std::isfinite(norm) || norm < 0.5) {
    return 0;
  }
  std::frexp(norm, &exponent);
  return exponent + 1;
}

} // namespace

Matrix matrixExponential(const Matrix& m) {
  const size_t n = m.size1();
  Matrix a = m;
  const std::vector<double> scale = balanceInPlace(a);
  const int squarings = squaringsFor(a);
  // 2^-squarings, exact also where 2^squarings is beyond the range.
  a *= std::ldexp(1.0, -squarings);

  constexpr int order = 6;
  const Matrix identity = ublas::identity_matrix<double>(n);
  double c = 0.5;
  Matrix power = a;
  Matrix numerator = identity + c * a;
  Matrix denominator = identity - c * a;
  for (int k = 2; k <= order; ++k) {
    c *= static_cast<double>(order - k + 1) / static_cast<double>(k * (2 * order - k + 1));
    power = ublas::prod(a, power);
    numerator += c * power;
    denominator += (k % 2 == 0 ? c : -c) * power;
  }
  ublas::permutation_matrix<size_t> pivots(n);
  ublas::lu_factorize(denominator, pivots);
  ublas::lu_substitute(denominator, pivots, numerator);
  for (int k = 0; k < squarings; ++k) {
    numerator = ublas::prod(numerator, numerator);
  }
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      numerator(i, j) *= scale[i] / scale[j];
    }
  }
  if (!allFinite(numerator) && allFinite(m)) {
    QV_THROW(QVException("The matrix exponential of a " + std::to_string(n) + "x" + std::to_string(n) +
                         " matrix is beyond the range of a double."));
  }
  return numerator;
}

} // namespace control
} // namespace vextro
