/*
 * Compares matrixExponential with exponentials known in closed form for 2x2 matrices, and checks
 * that a NaN entry shows up in the result.
 */
#include "MatrixExponential.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace vextro::control;

namespace {

// Fills m in the row-major order ublas uses by default, so {0, -3, 3, 0} puts -3 at (0, 1). The
// copy is unchecked: values must hold no more than n·n entries.
Matrix matrixOf(size_t n, std::initializer_list<double> values) {
  Matrix m(n, n);
  std::copy(values.begin(), values.end(), m.data().begin());
  return m;
}

} // namespace

TEST(MatrixExponential, KnownExponentials) {
  const double c = std::cos(3.0);
  const double s = std::sin(3.0);
  const struct {
    const char* name;
    Matrix m;
    Matrix expected;
  } cases[] = {
      {"zero", matrixOf(2, {0, 0, 0, 0}), matrixOf(2, {1, 0, 0, 1})},
      {"diagonal", matrixOf(2, {1, 0, 0, -40}), matrixOf(2, {std::exp(1.0), 0, 0, std::exp(-40.0)})},
      {"rotation", matrixOf(2, {0, -3, 3, 0}), matrixOf(2, {c, -s, s, c})},
      {"nilpotent", matrixOf(2, {0, 50, 0, 0}), matrixOf(2, {1, 50, 0, 1})},
      // Entries from 1e-20 to 1e20 around modes -1 and -2.
      {"badly scaled", matrixOf(2, {-3, -2e20, 1e-20, 0}),
       matrixOf(2, {2 * std::exp(-2.0) - std::exp(-1.0), 2e20 * (std::exp(-2.0) - std::exp(-1.0)),
                    1e-20 * (std::exp(-1.0) - std::exp(-2.0)), 2 * std::exp(-1.0) - std::exp(-2.0)})},
  };
  for (const auto& t : cases) {
    const Matrix e = matrixExponential(t.m);
    for (size_t i = 0; i < 2; ++i) {
      for (size_t j = 0; j < 2; ++j) {
        // Absolute for small entries, relative for large ones: about 1e-13 for an expected 0,
        // 5.1e-12 for 50. The name, row and column identify a failing entry.
        EXPECT_NEAR(e(i, j), t.expected(i, j), 1e-13 * (1 + std::abs(t.expected(i, j)))) << t.name << i << j;
      }
    }
  }
}

TEST(MatrixExponential, NonFiniteEntriesPropagate) {
  const Matrix e = matrixExponential(matrixOf(2, {std::nan(""), 0, 0, 1}));
  EXPECT_TRUE(std::isnan(e(0, 0)));
}
