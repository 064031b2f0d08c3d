// Complex PCHIP: agreement with scipy's PchipInterpolator on monotone data
// (reference values written by src/test/data/ImpedanceCalibration/
// pchip_reference.py), the slope rules on small cases, and bad input.

#include "ImpedanceCalibration/InterpolatorComplexPchip.hpp"

#include "ThrownMessage.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using Complex = std::complex<double>;
// Tests a piecewise cubic interpolator for complex values in two stages: slopes computed from the
// abscissae and values, then evaluation in an interval chosen by the caller. Interval i runs from
// x[i - 1] to x[i], so valid numbers go from 1 to n - 1. Evaluation prepares the coefficients on
// first use and keeps them, which is why most cases create a new interpolator for each data set.
// Stored reference results cover real monotone data and its complex multiples, while small tables
// cover turning points, NaN, end slopes and refused input.
const double kPchipNan = std::numeric_limits<double>::quiet_NaN();

// QV_TEST_DATA_DIR has to be defined by the build. If the file can't be opened, parse throws on
// the empty input and the test fails instead of passing without cases.
nlohmann::json pchipReference() {
  std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/ImpedanceCalibration/pchip_reference.json");
  return nlohmann::json::parse(in);
}

// Multiplying all values by one complex factor must multiply slopes and results by the same
// factor, so real reference data can also test complex input.
std::vector<Complex> pchipScaled(const std::vector<double>& values, Complex factor) {
  std::vector<Complex> out;
  for (double v : values) {
    out.push_back(factor * v);
  }
  return out;
}

// Relative tolerance 1e-12, with an absolute floor for values that cancel to zero.
void expectPchipClose(Complex actual, Complex expected, double scale, const std::string& what) {
  // With an expected value of 0 and a scale of 2000 the tolerance is 2e-12. A NaN result fails,
  // because a comparison with NaN is false.
  const double tolerance = 1e-12 * std::abs(expected) + 1e-15 * scale;
  EXPECT_LE(std::abs(actual - expected), tolerance) << what << ": " << actual << " against " << expected;
}

// Equal to rounding, NaN equal to NaN.
bool samePchipValue(Complex a, Complex b) {
  const auto same = [](double p, double q) {
    // An expected zero allows no deviation, since the tolerance is relative to q alone.
    return std::abs(p - q) <= 1e-15 * std::abs(q) || (std::isnan(p) && std::isnan(q));
  };
  return same(a.real(), b.real()) && same(a.imag(), b.imag());
}

TEST(InterpolatorComplexPchip, MatchesScipyOnMonotoneDataAndItsComplexMultiples) {
  const nlohmann::json reference = pchipReference();
  ASSERT_FALSE(reference.empty());
  for (const Complex factor : {Complex(1, 0), Complex(0.6, -1.3), Complex(-2.5e3, 7e-4)}) {
    for (const auto& c : reference) {
      const std::string name = c.at("name").get<std::string>() + " times " + std::to_string(factor.real()) +
                               std::to_string(factor.imag()) + "i";
      const auto x = c.at("x").get<std::vector<double>>();
      const auto y = pchipScaled(c.at("y").get<std::vector<double>>(), factor);
      const auto slopes = c.at("slopes").get<std::vector<double>>();
      // The largest magnitude among the values; it sets the absolute floor of the tolerance.
      double scale = 0;
      for (const Complex v : y) {
        scale = std::max(scale, std::abs(v));
      }
      InterpolatorComplexPchip pchip;
      pchip.computeSlopes(x, y);
      ASSERT_EQ(pchip.slopes().size(), x.size()) << name;
      // For these cases only the two end slopes are compared with the reference; inner slopes and
      // queries are skipped.
      if (c.at("endOnly").get<bool>()) {
        expectPchipClose(pchip.slopes().front(), factor * slopes.front(), scale, name + " first slope");
        expectPchipClose(pchip.slopes().back(), factor * slopes.back(), scale, name + " last slope");
        continue;
      }
      for (size_t k = 0; k < x.size(); ++k) {
        // A slope is a value divided by an abscissa, so the floor is divided by the length of the
        // x range.
        expectPchipClose(pchip.slopes()[k], factor * slopes[k], scale / (x.back() - x.front()),
                         name + " slope " + std::to_string(k));
      }
      // Each query holds the interval number, the abscissa and the expected real value, in that
      // order.
      for (const auto& q : c.at("queries")) {
        const double xq = q.at(1).get<double>();
        expectPchipClose(pchip.interpolate(x, y, q.at(0).get<size_t>(), xq), factor * q.at(2).get<double>(), scale,
                         name + " at " + std::to_string(xq));
      }
    }
  }
}

TEST(InterpolatorComplexPchip, SlopeRules) {
  struct Case {
    const char* name;
    std::vector<double> x;
    std::vector<Complex> y;
    std::vector<Complex> slopes;
  };
  const Complex nanValue(kPchipNan, kPchipNan);
  // An inner slope is a weighted harmonic mean of the neighbouring secants: 1 and i with equal
  // weights give 2i / (1 + i) = 1+i. A zero secant or two opposite ones give 0. For 0, 1, 1, 0 the
  // secants are 1, 0, -1, and the first end slope is (3 * 1 - 0) / 2 = 1.5. With two points both
  // stored slopes are 0.
  const std::vector<Case> cases = {
      {"straight line", {0, 1, 2, 3}, {0, 1, 2, 3}, {1, 1, 1, 1}},
      {"up and down again: the inner slopes touch a zero secant", {0, 1, 2, 3}, {0, 1, 1, 0}, {1.5, 0, 0, -1.5}},
      {"two points", {2, 6}, {Complex(1, 2), Complex(5, -2)}, {0, 0}},
      {"opposite secants of equal weight: a turning point, not a division by zero", {0, 1, 2}, {0, 1, 0},
       {2, 0, -2}},
      {"complex opposite secants", {0, 2, 4}, {0, Complex(1, 1), 0}, {Complex(1, 1), 0, Complex(-1, -1)}},
      {"first two secants not real multiples of each other", {0, 1, 2}, {0, 1, Complex(1, 1)},
       {0, Complex(1, 1), 0}},
      {"all values NaN", {0, 1, 2, 3}, {nanValue, nanValue, nanValue, nanValue}, {0, nanValue, nanValue, 0}},
  };
  for (const Case& c : cases) {
    InterpolatorComplexPchip pchip;
    pchip.computeSlopes(c.x, c.y);
    ASSERT_EQ(pchip.slopes().size(), c.slopes.size()) << c.name;
    for (size_t k = 0; k < c.slopes.size(); ++k) {
      // A plain == would fail for the slopes that are expected to be NaN.
      EXPECT_TRUE(samePchipValue(pchip.slopes()[k], c.slopes[k]))
          << c.name << " slope " << k << ": " << pchip.slopes()[k] << " against " << c.slopes[k];
    }
  }
}

TEST(InterpolatorComplexPchip, Evaluation) {
  const std::vector<double> x = {0, 1, 2, 3};
  InterpolatorComplexPchip line;
  // -1 and 4 lie outside the data. The caller picks the nearest interval, 1 or 3, and its
  // polynomial is continued, which on a straight line gives the line again.
  for (double xq : {-1.0, 0.5, 2.25, 4.0}) {
    EXPECT_EQ(line.interpolate(x, {0, 1, 2, 3}, xq < 1 ? 1 : 3, xq), Complex(xq, 0)) << "the line at " << xq;
  }

  InterpolatorComplexPchip pair;
  // Both slopes are 0, so halfway the cubic gives the mean: (1+2i + 5-2i) / 2 = 3.
  EXPECT_EQ(pair.interpolate({2, 6}, {Complex(1, 2), Complex(5, -2)}, 1, 4), Complex(3, 0)) << "the mean";

  InterpolatorComplexPchip flat;
  for (double xq : {1.0, 1.3, 1.5, 2.0}) {
    // Interval 2 lies between two equal values with zero slopes at both ends, so the curve can't
    // overshoot and equals 1 exactly.
    EXPECT_EQ(flat.interpolate(x, {0, 1, 1, 0}, 2, xq), Complex(1, 0)) << "flat between equal values at " << xq;
  }

  InterpolatorComplexPchip nan;
  const Complex nanValue(kPchipNan, kPchipNan);
  const Complex v = nan.interpolate(x, {nanValue, nanValue, nanValue, nanValue}, 2, 1.5);
  EXPECT_TRUE(std::isnan(v.real()) && std::isnan(v.imag()));

  // Uneven, complex, not monotone: the start of each interval is its value.
  const std::vector<double> xs = {1e3, 1.7e3, 4e3, 1.1e4, 1.2e4, 9e4};
  const std::vector<Complex> ys = {{1, 2}, {-3, 0.5}, {0.25, 0.1}, {7, -7}, {7.5, -6}, {1e-3, 2e3}};
  InterpolatorComplexPchip pchip;
  for (size_t i = 1; i < xs.size(); ++i) {
    // Exact equality is expected at the start, where the distance is 0 and only the value remains.
    // The end is a sum of several rounded terms and gets a tolerance with a floor based on 2e3,
    // about the largest value.
    EXPECT_EQ(pchip.interpolate(xs, ys, i, xs[i - 1]), ys[i - 1]) << "start of interval " << i;
    expectPchipClose(pchip.interpolate(xs, ys, i, xs[i]), ys[i], 2e3, "end of interval " + std::to_string(i));
  }
}

TEST(InterpolatorComplexPchip, EvaluationPreparesOnceAndCopiesKeepTheCoefficients) {
  const std::vector<double> x = {1, 2, 4, 8};
  const std::vector<Complex> y = {{1, 1}, {2, 3}, {2.5, 4}, {6, 4.5}};
  InterpolatorComplexPchip lazy;
  EXPECT_FALSE(lazy.prepared());
  // No computeSlopes call comes before this, so the evaluation itself has to prepare the
  // coefficients. The result must equal that of an interpolator prepared explicitly.
  const Complex first = lazy.interpolate(x, y, 2, 3);
  EXPECT_TRUE(lazy.prepared());
  InterpolatorComplexPchip eager;
  eager.computeSlopes(x, y);
  EXPECT_EQ(first, eager.interpolate(x, y, 2, 3));

  // Coefficients travel with a copy, so a copied interpolator needs no new preparation.
  const InterpolatorComplexPchip copy = lazy;
  EXPECT_EQ(copy.cubic(), lazy.cubic());
  EXPECT_EQ(copy.quadratic(), lazy.quadratic());
  EXPECT_EQ(copy.slopes(), lazy.slopes());
}

TEST(InterpolatorComplexPchip, BadInput) {
  const std::vector<double> x = {0, 1, 2};
  const std::vector<Complex> y = {0, 1, 4};
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  // With three points only intervals 1 and 2 exist, so 0 and 3 are refused. With fewer than two
  // points no interval exists at all.
  const std::vector<Case> cases = {
      {"one point", [] { InterpolatorComplexPchip().interpolate({1}, {2}, 1, 1); },
       "Interpolation interval out of range."},
      {"no point", [] { InterpolatorComplexPchip().interpolate({}, {}, 1, 1); }, "Interpolation interval out of range."},
      {"interval 0", [&] { InterpolatorComplexPchip().interpolate(x, y, 0, 1); },
       "Interpolation interval out of range."},
      {"interval n", [&] { InterpolatorComplexPchip().interpolate(x, y, 3, 1); },
       "Interpolation interval out of range."},
      {"shorter lists than prepared",
       [&] {
         // Prepared for three points but called with two: interval 2 fits the stored coefficients,
         // yet x[2] would lie beyond the list passed in, so the check must also use the lengths of
         // the arguments.
         InterpolatorComplexPchip p;
         p.computeSlopes(x, y);
         p.interpolate({0, 1}, {0, 1}, 2, 1);
       },
       "Interpolation interval out of range."},
      {"repeated abscissa", [] { InterpolatorComplexPchip().computeSlopes({0, 1, 1, 2}, {0, 1, 2, 3}); },
       "Interpolation abscissae must be strictly increasing."},
      {"falling abscissae", [] { InterpolatorComplexPchip().computeSlopes({2, 1, 0}, {0, 1, 2}); },
       "Interpolation abscissae must be strictly increasing."},
      {"fewer values", [&] { InterpolatorComplexPchip().computeSlopes(x, {0, 1}); },
       "Interpolation needs a value for each abscissa."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(thrownMessage(c.call), c.message) << c.name;
  }

  InterpolatorComplexPchip single;
  // A single point has no interval. computeSlopes accepts it without an error, but leaves the
  // interpolator unprepared.
  single.computeSlopes({1}, {2});
  EXPECT_FALSE(single.prepared()) << "one point prepares nothing";

  // A NaN abscissa (a frequency not measured) gives NaN, not an error.
  InterpolatorComplexPchip unmeasured;
  // Both intervals next to the NaN have a NaN width, which must not count as a breach of the
  // increasing order.
  const Complex v = unmeasured.interpolate({0, kPchipNan, 2}, y, 1, 0.5);
  EXPECT_TRUE(std::isnan(v.real()));
}

TEST(InterpolatorComplexPchip, EndSlope) {
  struct Case {
    // Widths of the interval at the end and of the one next to it.
    double h0, h1;
    // Secant slopes of the same two intervals, a at the end and b next to it.
    Complex a, b;
    Complex slope;
  };
  const Complex c(0.6, -1.3);
  // The three-point formula is ((2 * h0 + h1) * a - h0 * b) / (h0 + h1). The first row gives (3 -
  // 2) / 2 = 0.5. The second gives (3 - 5) / 2 = -1, opposite in sign to a, so the slope becomes
  // 0. The third gives (3 + 10) / 2 = 6.5, which is cut to 3 * a = 3.
  const std::vector<Case> cases = {
      {1, 1, 1, 2, 0.5},                // the three-point formula
      {1, 1, 1, 5, 0},                  // it turns against the first secant
      {1, 1, 1, -10, 3},                // limited to three secants
      {2, 1, 0.5, 0.5, 0.5},            // equal secants
      {1, 1, c, 2.0 * c, 0.5 * c},      // a complex multiple of the first case
      {1, 1, c, -10.0 * c, 3.0 * c},    // and of the third
      {1, 1, 1, Complex(0, 1), 0},      // not real multiples
      {1, 1, kPchipNan, 1, 0},          // NaN
  };
  for (const Case& k : cases) {
    const Complex slope = pchipEndSlope(k.h0, k.h1, k.a, k.b);
    // Rows that expect 0 have a tolerance of 0, so the slope must be exactly zero there; a NaN
    // slope would fail the comparison.
    EXPECT_LE(std::abs(slope - k.slope), 1e-15 * std::abs(k.slope))
        << k.h0 << " " << k.h1 << " " << k.a << " " << k.b << ": " << slope;
  }
}

} // namespace
} // namespace testing
} // namespace vextro
