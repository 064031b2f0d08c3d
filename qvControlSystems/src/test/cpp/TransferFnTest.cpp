/*
 * Checks transfer functions, held as coefficient lists with the highest power first, and the
 * polynomial helpers. Labelled models are built, combined with mult, power and feedback, freed of
 * their delays and evaluated. Besides the coefficients, the tests fix what becomes of delay,
 * sampling time and labels along the way. Delays count in seconds for continuous models and in
 * samples for discrete ones.
 */
#include "TransferFn.hpp"
#include "PolynomialHelpers.hpp"

#include "ExpectThrowsText.hpp"
#include "QVException.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vextro::control;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

using Poly = std::vector<double>;

TransferFnProps transferProps(double samplingTime, double delay, std::string name = "") {
  TransferFnProps p;
  p.samplingTime = samplingTime;
  p.delay = delay;
  // Labels derive from the name, "a" giving "a.in" and "a.out", so a test can tell which factor a
  // label came from.
  p.inputName = name + ".in";
  p.outputName = name + ".out";
  p.name = name;
  return p;
}

TransferFn continuousFn(Poly num, Poly den, double delay = 0, std::string name = "") {
  return TransferFn(std::move(num), std::move(den), transferProps(0, delay, std::move(name)));
}

} // namespace

TEST(TransferFn, NormalisationPadsAndDropsCommonLeadingZeros) {
  struct Case {
    Poly num, den, expectedNum, expectedDen;
  };
  // The shorter list is padded in front, then zeros that lead both lists are dropped. In the last
  // case {1, 2} becomes {0, 1, 2} against {0, 0, 3}; one shared zero goes and den keeps its other
  // one.
  const std::vector<Case> cases = {
      {{1}, {1, 2, 3}, {0, 0, 1}, {1, 2, 3}},
      {{0, 0, 1}, {0, 1, 2}, {0, 1}, {1, 2}},
      {{0, 0}, {0}, {}, {}},
      {{1, 2}, {0, 0, 3}, {1, 2}, {0, 3}},
  };
  for (const Case& c : cases) {
    const TransferFn G(c.num, c.den, {});
    EXPECT_EQ(G.num, c.expectedNum);
    EXPECT_EQ(G.den, c.expectedDen);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(TransferFn({nan, 1}, {0, 1}, {}).num.size(), 2u) << "NaN counts as a coefficient";
}

TEST(TransferFn, CopiesOfPadeFactorsArePlain) {
  const TransferFnPade pade({-1, 4}, {1, 4}, 0);
  EXPECT_TRUE(pade.isPade());
  EXPECT_EQ(pade.props.name, "pade");
  // Copying into a plain TransferFn drops the derived part. Assigning through a base reference, as
  // below, replaces the fields while the object keeps its own type.
  const TransferFn copy = pade;
  EXPECT_FALSE(copy.isPade());
  TransferFnPade target({1}, {1}, 0);
  static_cast<TransferFn&>(target) = continuousFn({1}, {1, 1}, 0, "plain");
  EXPECT_TRUE(target.isPade());
  EXPECT_EQ(target.props.name, "plain");
}

TEST(TransferFn, MultRefusesDifferentSamplingTimes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN differs from itself, so two NaN sampling times are refused as well.
  const std::vector<std::pair<double, double>> cases = {{0, 0.001}, {nan, nan}};
  for (const auto& c : cases) {
    const TransferFn a({1}, {1, 1}, transferProps(c.first, 0));
    const TransferFn b({1}, {1, 2}, transferProps(c.second, 0));
    expectThrowsText([&] { mult(a, b); }, "Sampling times must agree.");
  }
}

TEST(TransferFn, MultAddsDelaysAndFollowsTheLabelTable) {
  const TransferFn a = continuousFn({1}, {1, 1}, 1e-6, "a");
  const TransferFn b = continuousFn({1}, {1, 2}, 2e-6, "b");
  // The right factor acts first, so the input label comes from b and the output label from a.
  const TransferFn ab = mult(a, b);
  EXPECT_EQ(ab.num, (Poly{0, 0, 1}));
  EXPECT_EQ(ab.den, (Poly{1, 3, 2}));
  EXPECT_DOUBLE_EQ(ab.props.delay, 3e-6);
  EXPECT_EQ(ab.props.name, "");
  EXPECT_EQ(ab.props.inputName, "b.in");
  EXPECT_EQ(ab.props.outputName, "a.out");

  // Next to an ordinary factor a Padé factor contributes no labels; the ordinary one supplies
  // both.
  const TransferFnPade pade({-1, 4}, {1, 4}, 0);
  struct Case {
    const TransferFn& left;
    const TransferFn& right;
    std::string input, output;
  };
  const std::vector<Case> cases = {
      {a, pade, "a.in", "a.out"},
      {pade, b, "b.in", "b.out"},
      {pade, pade, "pade", "pade"},
  };
  for (const Case& c : cases) {
    const TransferFn r = mult(c.left, c.right);
    EXPECT_EQ(r.props.inputName, c.input);
    EXPECT_EQ(r.props.outputName, c.output);
    EXPECT_FALSE(r.isPade());
  }
}

TEST(TransferFn, PowerRaisesPolynomialsAndDelay) {
  TransferFn G = continuousFn({1, 1}, {1, 2}, 1e-6, "stage");
  G.power(3);
  EXPECT_EQ(G.num, (Poly{1, 3, 3, 1}));
  EXPECT_EQ(G.den, (Poly{1, 6, 12, 8}));
  EXPECT_DOUBLE_EQ(G.props.delay, 3e-6);
  EXPECT_EQ(G.props.name, "");
  EXPECT_EQ(G.props.inputName, "stage.in");

  TransferFn H = continuousFn({1, 1}, {1, 2}, 1e-6, "stage");
  // The zeroth power is the constant 1 without delay, yet the output label stays.
  H.power(0);
  EXPECT_EQ(H.num, Poly{1});
  EXPECT_EQ(H.den, Poly{1});
  EXPECT_EQ(H.props.delay, 0);
  EXPECT_EQ(H.props.outputName, "stage.out");

  TransferFn once = continuousFn({1, 1}, {1, 2}, 1e-6, "stage");
  once.power(1);
  EXPECT_EQ(once.den, (Poly{1, 2}));
  EXPECT_EQ(once.props.delay, 1e-6);
  EXPECT_EQ(once.props.name, "");
}

TEST(TransferFn, FeedbackClosesTheLoop) {
  expectThrowsText([] { feedback(continuousFn({1}, {1}), continuousFn({-1}, {1})); },
                   "Feedback interconnection has infinite gain at all frequencies due to singular "
                   "algebraic loops.");
  // Feedback is negative by default: (1/s)/(1 + 1/s) = 1/(s + 1), and the delays of both paths add
  // up. The third argument 1.0 further down turns the sign, giving s - 1.
  const TransferFn loop = feedback(continuousFn({1}, {1, 0}, 1e-3, "G"), continuousFn({1}, {1}, 2e-3));
  EXPECT_EQ(loop.num, (Poly{0, 1}));
  EXPECT_EQ(loop.den, (Poly{1, 1}));
  EXPECT_DOUBLE_EQ(loop.props.delay, 3e-3);
  EXPECT_EQ(loop.props.inputName, "G.in");

  const TransferFn positive = feedback(continuousFn({1}, {1, 0}), continuousFn({1}, {1}), 1.0);
  EXPECT_EQ(positive.den, (Poly{1, -1}));
}

TEST(TransferFn, FeedbackThroughAGainCountsTheDelayOnce) {
  const TransferFn loop = feedback(continuousFn({1}, {1, 0}, 1e-3), 2.0);
  EXPECT_EQ(loop.num, (Poly{0, 1}));
  EXPECT_EQ(loop.den, (Poly{1, 2}));
  EXPECT_DOUBLE_EQ(loop.props.delay, 1e-3);
}

TEST(TransferFn, PadeApproximants) {
  const auto zero = padeApprox(3, 0);
  EXPECT_EQ(zero.first, Poly{1});
  EXPECT_EQ(zero.second, Poly{1});
  // (1 - sT/2)/(1 + sT/2) with T = 0.5, divided by T/2 = 0.25 so that the denominator leads with
  // 1, is (4 - s)/(4 + s).
  const auto first = padeApprox(1, 0.5);
  EXPECT_THAT(first.first, ElementsAre(-1, 4));
  EXPECT_THAT(first.second, ElementsAre(1, 4));
  // (12 - 6sT + s²T²)/(12 + 6sT + s²T²), T = 1.
  const auto second = padeApprox(2, 1);
  EXPECT_THAT(second.first, ElementsAre(1, -6, 12));
  EXPECT_THAT(second.second, ElementsAre(1, 6, 12));
}

TEST(TransferFn, AbsorbDelayChoosesOrderAndFoldsSamples) {
  struct Case {
    double delay;
    size_t order;
  };
  for (const Case& c : std::vector<Case>{{1e-6, 4}, {6.5, 10}, {20, 10}, {0, 0}}) {
    const TransferFn P = absorbDelay(continuousFn({1}, {1, 1}, c.delay, "G"));
    // The lag has two denominator coefficients and the approximant adds one per order, hence order
    // + 2.
    EXPECT_EQ(P.den.size(), c.order + 2) << c.delay;
    EXPECT_EQ(P.props.delay, 0);
    EXPECT_EQ(P.props.name, "G");
    EXPECT_EQ(P.props.inputName, "G.in");
  }

  // The delay of 2.7 samples is cut to two whole ones, a factor z² in the denominator, and the
  // fraction is dropped. By the same rule 0.5 below leaves the coefficients alone.
  const TransferFn late = absorbDelay(TransferFn({1, 2}, {1, 3}, transferProps(1e-3, 2.7)));
  EXPECT_EQ(late.num, (Poly{0, 0, 1, 2}));
  EXPECT_EQ(late.den, (Poly{1, 3, 0, 0}));
  EXPECT_EQ(late.props.delay, 0);
  EXPECT_EQ(late.props.samplingTime, 1e-3);

  const TransferFn short_ = absorbDelay(TransferFn({1, 2}, {1, 3}, transferProps(1e-3, 0.5)));
  EXPECT_EQ(short_.num, (Poly{1, 2}));
  EXPECT_EQ(short_.den, (Poly{1, 3}));
  EXPECT_EQ(short_.props.delay, 0);
}

TEST(TransferFn, EvaluateIncludesTheDelay) {
  const TransferFn G = continuousFn({1}, {1, 1}, 0.5);
  const std::complex<double> j(0, 1);
  const std::complex<double> expected = 1.0 / (j + 1.0) * std::exp(-0.5 * j);
  EXPECT_NEAR(std::abs(G.evaluate(j) - expected), 0, 1e-15);

  const TransferFn D({1}, {1, -0.5}, transferProps(1e-3, 1.5));
  const std::complex<double> z = std::exp(j * 0.3);
  // At z = e^(0.3j) a delay of 1.5 samples is z^-1.5 = e^(-0.45j). At z = 4 it is 1/8, and at z =
  // 0 the result is infinite.
  EXPECT_NEAR(std::abs(D.evaluate(z) - 1.0 / (z - 0.5) * std::exp(-1.5 * j * 0.3)), 0, 1e-15);
  EXPECT_EQ(D.evaluate(0.0), std::complex<double>(std::numeric_limits<double>::infinity(), 0));
  EXPECT_DOUBLE_EQ(D.evaluate(4.0).real(), 1.0 / 3.5 / 8.0);
}

TEST(TransferFn, DcGainCancelsRootsAtTheOrigin) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    TransferFn G;
    double gain;
  };
  // Continuous models are taken at s = 0, discrete ones at z = 1. In s/(s(s + 1)) the shared s
  // cancels, leaving 1; 1/(z - 0.5) gives 2.
  const std::vector<Case> cases = {
      {continuousFn({1}, {1, 0}), inf},
      {continuousFn({1, 0}, {1, 1}), 0},
      {continuousFn({1, 0}, {1, 1, 0}), 1},
      {continuousFn({3}, {1, 2}), 1.5},
      {TransferFn({1, -1}, {1, -0.5}, transferProps(1e-3, 0)), 0},
      {TransferFn({1}, {1, -0.5}, transferProps(1e-3, 0)), 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.G.dcGain(), c.gain);
  }
}

TEST(TransferFn, InvertVariableSwapsXFor1OverX) {
  const TransferFn G = continuousFn({1, 2}, {1, 3, 5});
  // Q must equal (2x² + x)/(5x² + 3x + 1), which is G with both lists reversed once num is padded
  // to {0, 1, 2}.
  const TransferFn Q = invertVariable(G);
  for (const std::complex<double> x : {std::complex<double>(0.5, 0.2), std::complex<double>(-2, 1)}) {
    EXPECT_NEAR(std::abs(Q.evaluate(x) - G.evaluate(1.0 / x)), 0, 1e-14);
  }
}

TEST(PolynomialHelpers, ConvolutionAndAddition) {
  EXPECT_EQ(conv(Poly{1, 1}, Poly{1, -1}), (Poly{1, 0, -1}));
  EXPECT_TRUE(conv(Poly{}, Poly{1}).empty());
  const ComplexVector product = conv(ComplexVector{{0, 1}}, ComplexVector{{0, 1}, 2});
  EXPECT_EQ(product, (ComplexVector{-1, {0, 2}}));
  Poly a{1, 2};
  Poly b{1, 2, 3};
  // The shorter list is extended at its end, in place, so entries match by position and not by
  // power: 2 · {1, 2, 0} - {1, 2, 3} = {1, 2, -3}.
  EXPECT_EQ(polyAdd(a, b, 2, -1), (Poly{1, 2, -3}));
  EXPECT_EQ(a, (Poly{1, 2, 0}));
}

TEST(PolynomialHelpers, StripLeadingZerosReportsTheFormerDegree) {
  Poly p{0, 0, 1, 0};
  // The result is the size before stripping minus one, so an empty list gives -1. The trailing
  // zero stays because it sets the power of the 1.
  EXPECT_EQ(stripLeadingZeros(p), 3);
  EXPECT_EQ(p, (Poly{1, 0}));
  Poly zeros{0, 0};
  EXPECT_EQ(stripLeadingZeros(zeros), 1);
  EXPECT_TRUE(zeros.empty());
  Poly empty;
  EXPECT_EQ(stripLeadingZeros(empty), -1);
}

TEST(PolynomialHelpers, EvalRationalZeroAndInfinityRules) {
  const double inf = std::numeric_limits<double>::infinity();
  // A zero numerator wins, so 0/0 is 0. Values as small as 1e-17 count as zero on either side,
  // which is why 1/1e-17 becomes infinity.
  EXPECT_EQ(evalRational({0, 0}, {0, 0}, 1.0), std::complex<double>(0));
  EXPECT_EQ(evalRational({1e-17}, {1}, 1.0), std::complex<double>(0));
  EXPECT_EQ(evalRational({1}, {1e-17}, 1.0), std::complex<double>(inf, 0));
  EXPECT_EQ(evalRational({1}, {1, -1}, 1.0), std::complex<double>(inf, 0));
  EXPECT_EQ(evalRational({1, 0}, {1, 1}, 1.0), std::complex<double>(0.5));
}

TEST(PolynomialHelpers, Grids) {
  EXPECT_TRUE(linspace(0, 0, 1).empty());
  // The count comes first, then the two bounds, both included; a single point is the lower bound.
  // logspace takes its bounds as exponents of ten.
  EXPECT_THAT(linspace(3, 0, 1), ElementsAre(0, 0.5, 1));
  EXPECT_THAT(linspace(1, 2, 5), ElementsAre(2));
  EXPECT_THAT(logspace(3, 0, 2), ElementsAre(1, 10, 100));
  EXPECT_TRUE(allEqual({}, 3));
  EXPECT_FALSE(allEqual({0, 1e-15}, 0));
}

TEST(PolynomialHelpers, ComplexParts) {
  const ComplexVector v{{3, 4}, {-1, 0}};
  EXPECT_THAT(realParts(v), ElementsAre(3, -1));
  EXPECT_THAT(imagParts(v), ElementsAre(4, 0));
  EXPECT_THAT(magnitudes(v), ElementsAre(5, 1));
  EXPECT_THAT(phases(v), ElementsAreArray({std::atan2(4.0, 3.0), std::atan2(0.0, -1.0)}));
  // -0.0 and 0.0 compare equal, so this does not tell whether the sign of the zero was flipped.
  EXPECT_EQ(conjugates(v), (ComplexVector{{3, -4}, {-1, -0.0}}));
}
