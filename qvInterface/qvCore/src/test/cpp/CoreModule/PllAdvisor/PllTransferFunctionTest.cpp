// The PLL loop model's polynomial arithmetic on coefficient vectors.

#include "CoreModule/PllAdvisor/PllTransferFunction.hpp"

#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using impl::PllTransferFunction;
using Poly = std::vector<double>;

// Checks the coefficient-vector arithmetic behind the PLL transfer functions, from plain products
// up to bringing a numerator and denominator to a common length. Each test runs a table of small
// vectors whose results can be worked out by hand and compares them exactly. The trimming
// functions change their argument in place and return what the caller needs to know about the cut,
// so the tests work on copies of the table rows.
TEST(PllTransferFunction, MultiplyPolynomialsConvolves) {
  const struct {
    Poly a;
    Poly b;
    Poly product;
  } cases[] = {
      {{1, 2}, {1, 3}, {1, 5, 6}},
      {{2}, {1, -1, 4}, {2, -2, 8}},
      {{1, 0, 0}, {0, 1}, {0, 1, 0, 0}},
      // An empty factor contributes nothing but shortens the product by one.
      {{}, {3}, {}},
      {{1, 2, 3}, {}, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(impl::multiplyPolynomials(c.a, c.b), c.product) << c.a.size() << " x " << c.b.size();
  }
  // A product has size a + b - 1 entries, which two empty factors would take below zero, so that
  // case throws.
  EXPECT_EQ(thrownMessage([] { impl::multiplyPolynomials({}, {}); }),
            "Cannot multiply two empty polynomials.");
}

TEST(PllTransferFunction, TrimmingReportsWhatWasCut) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    Poly v;
    Poly trimmed;
    long lastNonZero;
    uint64_t trailingZeros;
  } cases[] = {
      {{0, 0, 1, 2, 0}, {1, 2}, 3, 1}, {{0, 1, 2, 0}, {1, 2}, 2, 1}, {{3}, {3}, 0, 0},
      {{1, 0, 0, 0}, {1}, 0, 3},       {{0, 0, 0}, {}, -1, 0},       {{}, {}, -1, 0},
  };
  for (const auto& c : cases) {
    Poly forward = c.v;
    // The return value is the index of the last non-zero entry before the cut: {0, 0, 1, 2, 0}
    // gives 3 although only two entries remain. Without a non-zero entry it is -1.
    EXPECT_EQ(impl::trimPolynomial(forward), c.lastNonZero);
    EXPECT_EQ(forward, c.trimmed);
    Poly reversed = c.v;
    // Here the zeros cut from the end are counted, 1 for {0, 0, 1, 2, 0}. An all-zero vector
    // becomes empty and reports 0, not its length.
    EXPECT_EQ(impl::trimReversedPolynomial(reversed), c.trailingZeros);
    EXPECT_EQ(reversed, Poly(c.trimmed.rbegin(), c.trimmed.rend()));
  }
  // NaN is a coefficient like any other, never trimmed away.
  Poly withNan = {0, nan, 0};
  EXPECT_EQ(impl::trimPolynomial(withNan), 1);
  ASSERT_EQ(withNan.size(), 1u);
  EXPECT_TRUE(std::isnan(withNan[0]));
}

TEST(PllTransferFunction, EqualizeAndTrimKeepsPositionsWhereEitherIsNonZero) {
  const struct {
    Poly num;
    Poly den;
    Poly trimmedNum;
    Poly trimmedDen;
  } cases[] = {
      {{1, 0}, {1, 1, 0}, {0, 1}, {1, 1}},
      {{0, 0, 2, 0}, {0, 1, 0, 0}, {0, 2}, {1, 0}},
      {{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0}, {0, 1}},
      {{5}, {0, 0, 1}, {5}, {1}},
      {{0, 0}, {0}, {}, {}},
  };
  for (const auto& c : cases) {
    PllTransferFunction f = impl::makeTransferFunction(c.num, c.den, 0.5);
    // The shorter vector is padded with zeros in front, then positions where both are zero are cut
    // at either end. {1, 0} over {1, 1, 0} becomes {0, 1, 0} over {1, 1, 0} and loses the shared
    // last zero.
    impl::equalizeAndTrim(f);
    EXPECT_EQ(f.numerator, c.trimmedNum);
    EXPECT_EQ(f.denominator, c.trimmedDen);
    EXPECT_EQ(f.sampleTime, 0.5);
  }
}

} // namespace
} // namespace testing
} // namespace vextro
