#pragma once
// The companion matrix of a real polynomial, for the tests and the fuzz
// target of the matrix exponential.

#include "StateSpace.hpp"

#include <boost/numeric/ublas/matrix.hpp>

#include <vector>

namespace vextro {
namespace control {

/// The companion matrix of p (highest power first, p[0] non-zero, at least
/// two coefficients): -p[j+1]/p[0] in the first row, ones below the
/// diagonal.
inline Matrix companionMatrix(const std::vector<double>& p) {
  const size_t n = p.size() - 1;
  Matrix m = boost::numeric::ublas::zero_matrix<double>(n, n);
  for (size_t j = 0; j < n; ++j) {
    m(0, j) = -p[j + 1] / p[0];
  }
  for (size_t i = 1; i < n; ++i) {
    m(i, i - 1) = 1;
  }
  return m;
}

} // namespace control
} // namespace vextro
