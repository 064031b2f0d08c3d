#include "PolynomialRoots.hpp"

#include "CompanionRoots.hpp"
#include "ExpectThrowsText.hpp"
#include "LogCapture.hpp"
#include "RootRefinement.hpp"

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
  // The finder itself does not throw; roots() refuses such coefficients.
  vextro::testing::LogCapture log;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double p[] = {1, nan, 2, 3};
  double re[3];
  double im[3];
  int degree = 3;
  findPolynomialRoots(p, degree, re, im);
  EXPECT_LT(degree, 3);
  EXPECT_EQ(log.count("Polynom root finding terminated. No convergence after 20 shifts."), 1u);
}

TEST(PolynomialRoots, NonFiniteCoefficientsThrowNamingTheDegree) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> p;
    const char* text;
  };
  const std::vector<Case> cases = {
      {{0, nan, 1}, "A coefficient of the polynomial of degree 1 is not finite."},
      {{1, 2, inf}, "A coefficient of the polynomial of degree 2 is not finite."},
      {{-inf, 2, 1}, "A coefficient of the polynomial of degree 2 is not finite."},
      {{1, nan, 2, 3, 0, 0}, "A coefficient of the polynomial of degree 5 is not finite."},
  };
  for (const Case& c : cases) {
    expectThrowsText([&] { roots(c.p); }, c.text);
  }
}

TEST(PolynomialRoots, RootsOfEveryScaleAreFound) {
  // Two pairs near 1e-4 (the shift radius once followed the roots' scale
  // only linearly, and all 20 shifts missed them), z^5 - c whose roots
  // are 1e-20 or 1e20, and z^n - c at degrees where roots of equal
  // modulus once came back with backward errors near 1.
  struct Case {
    std::vector<double> p;
    double modulus;
  };
  std::vector<Case> cases = {
      {{1, -3.48e-4, 6.9176e-8, -2.24492e-11, 5.2504244e-15}, 0},
      {{1, 0, 0, 0, 0, -1e-100}, 1e-20},
      {{1, 0, 0, 0, 0, -1e100}, 1e20},
  };
  for (const auto& [n, c] : std::vector<std::pair<int, double>>{{84, 1}, {96, 2}, {98, -1}, {100, 1}}) {
    std::vector<double> p(static_cast<size_t>(n) + 1, 0.0);
    p.front() = 1;
    p.back() = -c;
    cases.push_back({p, std::pow(std::abs(c), 1.0 / n)});
  }
  for (const Case& c : cases) {
    const ComplexVector found = roots(c.p);
    ASSERT_EQ(found.size() + 1, c.p.size());
    const double bound = 4 * std::numeric_limits<double>::epsilon() * static_cast<double>(found.size());
    EXPECT_LE(largestBackwardError(c.p, found), bound) << found.size();
    for (const std::complex<double>& z : found) {
      if (c.modulus > 0) {
        EXPECT_NEAR(std::abs(z) / c.modulus, 1.0, 1e-14) << found.size() << ": " << z;
      }
    }
  }
}

TEST(PolynomialRoots, ShiftMethodFindsRootsOfEveryScale) {
  // The shift method alone, unscaled: the first shifts once lay on a circle
  // of radius sqrt(bound) instead of bound (no convergence for roots near
  // 1e-4 or 1e20), and the quadratic formula overflowed for a/b > 1e308,
  // also on the quadratic left after roots at the origin.
  const std::vector<std::vector<double>> cases = {
      {1, -3.48e-4, 6.9176e-8, -2.24492e-11, 5.2504244e-15},
      {1, 0, 0, 0, 0, -1e-100},
      {1, 0, 0, 0, 0, -1e100},
      {1e10, 2e-300, 1e-301},
      {1e10, 2e-300, 1e-301, 0, 0, 0},
  };
  for (const std::vector<double>& p : cases) {
    int degree = static_cast<int>(p.size()) - 1;
    std::vector<double> re(p.size() - 1);
    std::vector<double> im(p.size() - 1);
    findPolynomialRoots(p.data(), degree, re.data(), im.data());
    ASSERT_EQ(degree + 1, static_cast<int>(p.size()));
    for (size_t i = 0; i < re.size(); ++i) {
      EXPECT_LT(rootBackwardError(p, {re[i], im[i]}), 1e-12) << p.size() - 1 << ": " << re[i] << " " << im[i];
    }
  }
}

TEST(PolynomialRoots, QuadraticsDoNotOverflow) {
  // (a/h)·(c/h) was 1e310 here: the pair came out as ±inf imaginary parts,
  // also as the quadratic left after three roots at the origin.
  for (const std::vector<double>& p :
       {std::vector<double>{1e10, 2e-300, 1e-301}, std::vector<double>{1e10, 2e-300, 1e-301, 0, 0, 0}}) {
    const ComplexVector found = roots(p);
    ASSERT_EQ(found.size() + 1, p.size());
    const std::complex<double> upper =
        found[found.size() - 2].imag() > 0 ? found[found.size() - 2] : found.back();
    EXPECT_NEAR(upper.real() / -1e-310, 1.0, 1e-12);
    EXPECT_NEAR(upper.imag() / (std::sqrt(1e-301) / std::sqrt(1e10)), 1.0, 1e-15);
    EXPECT_EQ(found[found.size() - 2], std::conj(found.back()));
  }
  // b² far above any f64: the roots -c/b and -b/a.
  const ComplexVector apart = sortedRoots(roots({1, 1e300, 1}));
  ASSERT_EQ(apart.size(), 2u);
  EXPECT_NEAR(apart[0].real() / -1e300, 1.0, 1e-15);
  EXPECT_NEAR(apart[1].real() / -1e-300, 1.0, 1e-15);
}

TEST(PolynomialRoots, RootsOutsideTheRangeThrowNamingTheDegree) {
  // The larger root is -1e600, which no f64 holds.
  expectThrowsText(
      [] {
        roots({1e-300, 1e300, 1});
      },
      "The roots of the polynomial of degree 2 were not found to working accuracy.");
  expectThrowsText(
      [] {
        roots({1e-300, 1e300, 1, 0, 0});
      },
      "The roots of the polynomial of degree 4 were not found to working accuracy.");
}

TEST(PolynomialRoots, ClustersTakeTheEigenvaluesWhereTheShiftMethodsSetIsInconsistent) {
  // Five roots within 1e-3: refined one by one (or jointly in extended
  // precision) the shift method's estimates each have a tiny backward
  // error, but as a set they rebuild coefficients off by 1e-4.
  std::vector<double> p{1.0};
  for (int k = 0; k < 5; ++k) {
    p = conv(p, std::vector<double>{1.0, -(1.0 + 1e-3 * k / 4)});
  }
  const double bound = 4 * std::numeric_limits<double>::epsilon() * 5;
  int degree = 5;
  double re[5];
  double im[5];
  findPolynomialRoots(p.data(), degree, re, im);
  ASSERT_EQ(degree, 5);
  ComplexVector shifted;
  for (int i = 0; i < 5; ++i) {
    shifted.emplace_back(re[i], im[i]);
  }
  refineRoots(p, shifted);
  EXPECT_LE(largestBackwardError(p, shifted), bound);
  EXPECT_GT(rootSetBackwardError(p, shifted), 1e6 * bound);

  const ComplexVector found = roots(p);
  ASSERT_EQ(found.size(), 5u);
  EXPECT_LE(largestBackwardError(p, found), bound);
  EXPECT_LE(rootSetBackwardError(p, found), bound);
  const ComplexVector eigenvalues = companionRoots(p);
  EXPECT_LE(rootSetBackwardError(p, eigenvalues), bound);
}

TEST(PolynomialRoots, SetBackwardErrorSeesCrowdedEstimates) {
  // Each estimate an exact root, the set missing the root 2.
  const std::vector<double> p{1, -3, 2};
  EXPECT_EQ(largestBackwardError(p, {1, 1}), 0);
  EXPECT_GT(rootSetBackwardError(p, {1, 1}), 0.1);
  EXPECT_EQ(rootSetBackwardError(p, {1, 2}), 0);
  EXPECT_EQ(rootSetBackwardError(p, {1, std::numeric_limits<double>::infinity()}),
            std::numeric_limits<double>::infinity());
  EXPECT_EQ(rootBackwardError(p, std::numeric_limits<double>::quiet_NaN()),
            std::numeric_limits<double>::infinity());
  // Far outside the unit circle, where z^n alone would overflow.
  std::vector<double> high(101, 0.0);
  high.front() = 1;
  high.back() = -1e300;
  EXPECT_LE(rootBackwardError(high, std::pow(1e300, 0.01)), 100 * std::numeric_limits<double>::epsilon());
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
