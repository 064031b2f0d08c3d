#include "PolynomialRoots.hpp"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace vextro::control;

namespace {

// Sorted by real part, then imaginary part, for comparison as multisets.
ComplexVector sortedRoots(ComplexVector v) {
  std::sort(v.begin(), v.end(), [](std::complex<double> a, std::complex<double> b) {
    return a.real() != b.real() ? a.real() < b.real() : a.imag() < b.imag();
  });
  return v;
}

void expectRoots(const std::vector<double>& p, const ComplexVector& expected, double tolerance) {
  const ComplexVector found = sortedRoots(roots(p));
  const ComplexVector wanted = sortedRoots(expected);
  ASSERT_EQ(found.size(), wanted.size());
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_NEAR(std::abs(found[i] - wanted[i]), 0, tolerance) << i << ": " << found[i];
  }
}

} // namespace

TEST(PolynomialRoots, SmallCases) {
  struct Case {
    std::vector<double> p;
    ComplexVector roots;
  };
  const std::vector<Case> cases = {
      {{1, -3, 2}, {2, 1}},
      {{0, 0, 1, 1}, {-1}},
      {{5}, {}},
      {{}, {}},
      {{1, 0, 0}, {0, 0}},
      {{2, 0, 0, -2, 0}, {0, 1, {-0.5, std::sqrt(0.75)}, {-0.5, -std::sqrt(0.75)}}},
      {{1, 3, 3, 1}, {-1, -1, -1}},
      {{1, -10, 35, -50, 24}, {1, 2, 3, 4}},
      {{1e-3, -1e3}, {1e6}},
  };
  for (const Case& c : cases) {
    expectRoots(c.p, c.roots, 1e-5);
  }
}

TEST(PolynomialRoots, RootsAcrossDecadesAreFound) {
  // Roots 1, 10, ..., 10^(n-1): a quotient rebuilt from the constant term
  // for each root above 1 once gave 203.5 and two complex pairs at degree 8.
  for (int degree : {8, 13}) {
    std::vector<double> p{1.0};
    ComplexVector wanted;
    for (int k = 0; k < degree; ++k) {
      wanted.push_back(std::pow(10.0, k));
      p = conv(p, std::vector<double>{1.0, -std::pow(10.0, k)});
    }
    const ComplexVector found = sortedRoots(roots(p));
    ASSERT_EQ(found.size(), wanted.size()) << degree;
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_NEAR(std::abs(found[i] - wanted[i]) / wanted[i].real(), 0, 1e-12) << degree << ": " << found[i];
    }
  }
}

TEST(PolynomialRoots, ComplexPairsTakeConsecutiveEntries) {
  const ComplexVector r = roots({1, 0, 1});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], std::conj(r[1]));
  EXPECT_DOUBLE_EQ(std::abs(r[0].imag()), 1.0);

  // (z² + 1)(z² + 2z + 5)(z - 3): each pair adjacent.
  const ComplexVector mixed = roots({1, -1, 0, -12, -14, -15});
  ASSERT_EQ(mixed.size(), 5u);
  for (size_t i = 0; i < mixed.size(); ++i) {
    if (mixed[i].imag() > 0) {
      ASSERT_LT(i + 1, mixed.size());
      EXPECT_NEAR(std::abs(mixed[i + 1] - std::conj(mixed[i])), 0, 1e-12);
    }
  }
}

TEST(PolynomialRoots, RootsAtTheOriginComeFirst) {
  const ComplexVector r = roots({1, -3, 2, 0, 0});
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0], std::complex<double>(0));
  EXPECT_EQ(r[1], std::complex<double>(0));
}

TEST(PolynomialRoots, HighDegreeRootsAreFound) {
  // Conjugate pairs spread around the unit circle and two real roots.
  std::mt19937 engine(7);
  std::uniform_real_distribution<double> modulus(0.8, 1.2);
  std::uniform_real_distribution<double> jitter(-0.2, 0.2);
  for (int degree : {20, 60, 100}) {
    const int pairs = (degree - 2) / 2;
    ComplexVector wanted{0.9, -1.1};
    std::vector<double> p = conv(std::vector<double>{1, -0.9}, std::vector<double>{1, 1.1});
    for (int k = 0; k < pairs; ++k) {
      const double angle = (k + 0.5 + jitter(engine)) * 3.141592653589793 / pairs;
      const std::complex<double> z = std::polar(modulus(engine), angle);
      wanted.push_back(z);
      wanted.push_back(std::conj(z));
      p = conv(p, std::vector<double>{1, -2 * z.real(), std::norm(z)});
    }
    const ComplexVector found = roots(p);
    ASSERT_EQ(found.size(), wanted.size()) << degree;
    if (degree == 20) {
      for (const std::complex<double>& w : wanted) {
        double nearest = 1e300;
        for (const std::complex<double>& z : found) {
          nearest = std::min(nearest, std::abs(z - w));
        }
        EXPECT_LT(nearest, 1e-8) << w;
      }
    }
    // At high degree the roots move far with the rounding of the product's
    // coefficients; every root found must still be a root of p to working
    // accuracy.
    for (const std::complex<double>& z : found) {
      std::complex<double> value = 0;
      double scale = 0;
      for (double c : p) {
        value = value * z + c;
        scale = scale * std::abs(z) + std::abs(c);
      }
      EXPECT_LT(std::abs(value), 1e-12 * scale) << degree << ": " << z;
    }
  }
}

TEST(PolynomialRoots, FinderLimitsAreLogged) {
  vextro::testing::LogCapture log;
  EXPECT_TRUE(roots(std::vector<double>(102, 1.0)).empty());
  EXPECT_EQ(log.count("Polynom root finding terminated. The entered Degree is greater than MAXDEGREE."), 1u);
  EXPECT_EQ(log.records().at(0).severity, vextro::logging::error);

  EXPECT_EQ(roots(std::vector<double>(101, 1.0)).size(), 100u);

  const double p[] = {0, 1, 2};
  double re[2];
  double im[2];
  int degree = 2;
  findPolynomialRoots(p, degree, re, im);
  EXPECT_EQ(degree, 0);
  EXPECT_EQ(
      log.count("Polynom root finding terminated. The leading coefficient is zero. No further action taken."),
      1u);
}

TEST(PolynomialRoots, NonFiniteCoefficientsEndWithAWarning) {
  vextro::testing::LogCapture log;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ComplexVector r = roots({1, nan, 2, 3});
  EXPECT_LT(r.size(), 3u);
  EXPECT_EQ(log.count("Polynom root finding terminated. No convergence after 20 shifts."), 1u);
}

TEST(PolynomialRoots, PolyFactorAndZpk) {
  ComplexVector r;
  EXPECT_EQ(polyFactor({0, 3, 6}, r), 3);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_DOUBLE_EQ(r[0].real(), -2);

  const ZpkForm form = zpk(TransferFn({1, 1}, {2, 4, 2}, {}));
  expectRoots({1, 1}, form.zeros, 1e-12);
  EXPECT_EQ(form.poles.size(), 2u);
  for (const auto& pole : form.poles) {
    EXPECT_NEAR(std::abs(pole + 1.0), 0, 1e-7);
  }
  EXPECT_EQ(form.gain, 0.5);

  const ZpkForm zero = zpk(TransferFn({0, 0}, {1, 1}, {}));
  EXPECT_TRUE(zero.zeros.empty());
  EXPECT_TRUE(zero.poles.empty());
  EXPECT_EQ(zero.gain, 0);

  EXPECT_TRUE(std::isnan(zpk(TransferFn()).gain));
}

TEST(PolynomialRoots, ZpkGainUsesTheLeadingCoefficientWhenRootsAreMissing) {
  // Degree 101: the finder finds nothing, the gain is still the ratio of
  // the leading coefficients.
  vextro::testing::LogCapture log;
  std::vector<double> den(102, 1.0);
  den[0] = 4;
  const ZpkForm form = zpk(TransferFn({0, 2, 1}, den, {}));
  EXPECT_TRUE(form.poles.empty());
  EXPECT_EQ(form.gain, 0.5);
}
