// Coefficients at the ends of the f64 range: every call returns, with
// roots within the backward-error bound or with the library's error.

#include "CompanionMatrix.hpp"
#include "CompanionRoots.hpp"
#include "ExpectThrowsText.hpp"
#include "MatrixBalancing.hpp"
#include "MatrixExponential.hpp"
#include "PolynomialRoots.hpp"
#include "RootRefinement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <string>

using namespace vextro::control;

namespace {

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// Found by fuzzing: the shift method finds none of its roots, and the
// companion matrix's entries lie within a factor of 2.3 of the largest
// double, where balancing once never settled.
const std::vector<double> kNearLargest{1.0000000006548362, 0, -7.864899161354124e307, -7.864899161354124e307,
                                       5e-324};

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// "" when roots(p) returned roots within the library's bound, else the
// error's text; fails when the roots are returned but miss the bound.
std::string rootsOutcome(const std::vector<double>& p) {
  try {
    const ComplexVector found = roots(p);
    std::vector<double> stripped = p;
    stripLeadingZeros(stripped);
    if (stripped.size() >= 2) {
      EXPECT_EQ(found.size() + 1, stripped.size());
      const double bound =
          4 * std::numeric_limits<double>::epsilon() * static_cast<double>(stripped.size() - 1);
      EXPECT_LE(largestBackwardError(stripped, found), bound);
    }
    return "";
  } catch (const vextro::QVException& e) {
    return e.what();
  }
}

} // namespace

TEST(ExtremeCoefficients, NearLargestDoubleRaisesAtOnce) {
  const double start = cpuSeconds();
  expectThrowsText([] { roots(kNearLargest); },
                   "The roots of the polynomial of degree 4 were not found to working accuracy.");
  EXPECT_LT(cpuSeconds() - start, 0.010);
}

TEST(ExtremeCoefficients, EveryCaseEndsWithRootsOrTheError) {
  const std::string inaccurate = "were not found to working accuracy.";
  const struct {
    const char* name;
    std::vector<double> p;
    // "" for roots within the bound, else the end of the error's text.
    std::string error;
  } cases[] = {
      {"fuzzed near the largest double", kNearLargest, inaccurate},
      {"all the largest double", {kMax, kMax, kMax}, ""},
      {"largest beside one", {1, 0, -kMax, -kMax, 1}, ""},
      {"largest with alternating signs", {kMax, -kMax, kMax, -kMax}, ""},
      {"largest at both ends", {kMax, 1, 1, kMax}, ""},
      {"subnormal quadratic", {kTiny, 2 * kTiny, kTiny}, ""},
      {"subnormal ends", {kTiny, 1, kTiny}, inaccurate},
      {"subnormal middle", {1, 1e-310, 1}, ""},
      {"600 decades rising", {1e-300, 1, 1e300}, ""},
      {"600 decades falling", {1e300, 1, 1e-300}, ""},
      {"600 decades in a cubic", {1e-300, 0, 0, 1e300}, ""},
      {"600 decades alternating", {1e300, -1e-300, 1e300, -1e-300, 1e300}, ""},
      {"largest and subnormal", {kMax, 0, kTiny}, ""},
      {"zeros leading", {0, 0, 0, 1, -3, 2}, ""},
      {"zeros trailing", {1, -3, 2, 0, 0, 0}, ""},
      {"zeros at both ends", {0, 0, 1e-300, 1e300, 0, 0}, inaccurate},
      // Finite, but the shift method's deflation leaves a NaN quadratic.
      {"deflated to NaN",
       {-2.6475017631248463e-261, 5.3640040956082502e+206, 0, 0, -3.9642875935016596e-234},
       inaccurate},
      // A root near 1e-326, in range while scaled but 0 when scaled back.
      {"root below the subnormals",
       {-7.4031474763894374e-171, 7864741996327.1523, 156842099844.51764, 156842099844.51764,
        5.4922243988666526e-315},
       inaccurate},
      {"infinite constant", {1, -2, kInf}, "is not finite."},
      {"NaN leading", {kNaN, 1, 1}, "is not finite."},
      {"infinite beside the largest", {kMax, -kInf, kMax, 0}, "is not finite."},
  };
  for (const auto& c : cases) {
    const double start = cpuSeconds();
    const std::string outcome = rootsOutcome(c.p);
    EXPECT_LT(cpuSeconds() - start, 0.010) << c.name;
    if (c.error.empty()) {
      EXPECT_EQ(outcome, "") << c.name;
    } else {
      EXPECT_GE(outcome.size(), c.error.size()) << c.name << ": " << outcome;
      EXPECT_EQ(outcome.substr(outcome.size() - std::min(outcome.size(), c.error.size())), c.error) << c.name;
    }
  }
}

TEST(ExtremeCoefficients, BalancingFactorsStayWithinTheRange) {
  // Doubling norms near the largest double once overflowed to a search
  // that never ended; norms 2^2000 apart gave an infinite factor, which
  // now stops at the largest power of two a double holds.
  const struct {
    double column, row, factor;
  } cases[] = {
      {1, 16, 4},
      {16, 1, 0.25},
      {1, 1, 1},
      {0.7e308, 1.5e308, 1},
      {1e300, 1.5e308, 16384},
      {1.5e308, 1e300, 1.0 / 16384},
      {kTiny, kMax, 0x1p1023},
      {kMax, kTiny, 0x1p-1049},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(balancingFactor(c.column, c.row), c.factor) << c.column << " " << c.row;
  }
}

TEST(ExtremeCoefficients, MatrixExponentialIsFiniteOrRaises) {
  expectThrowsText([] { matrixExponential(companionMatrix(kNearLargest)); },
                   "The matrix exponential of a 4x4 matrix is beyond the range of a double.");
  // Finite entries near the largest double whose row sums overflow: the
  // squarings follow the norm in the wider type.
  Matrix nilpotent = boost::numeric::ublas::zero_matrix<double>(3, 3);
  nilpotent(0, 1) = kMax;
  nilpotent(0, 2) = kMax;
  const Matrix e = matrixExponential(nilpotent);
  EXPECT_EQ(e(0, 0), 1.0);
  EXPECT_NEAR(e(0, 1) / kMax, 1.0, 1e-14);
  EXPECT_NEAR(e(0, 2) / kMax, 1.0, 1e-14);
  EXPECT_EQ(e(1, 1), 1.0);
}

TEST(ExtremeCoefficients, QuadraticsOfNonFiniteCoefficientsGiveNoRoots) {
  // The finder itself takes any coefficients: the quadratic formula once
  // took binary exponents of infinities and NaNs (signed overflow).
  for (const std::vector<double>& p : {std::vector<double>{1, -2, kInf}, std::vector<double>{1, kNaN, 1},
                                       std::vector<double>{kInf, 1, 1}, std::vector<double>{1, -kInf, 2}}) {
    int degree = 2;
    double re[2];
    double im[2];
    findPolynomialRoots(p.data(), degree, re, im);
    ASSERT_EQ(degree, 2);
    EXPECT_TRUE(std::isnan(re[0]) && std::isnan(re[1]));
  }
}
