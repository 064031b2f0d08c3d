/*
 * Checks frequency responses, and the stability margins and bandwidth read from them, against
 * loops simple enough to solve by hand. A gain crossover is where the magnitude is 1 and a phase
 * crossover where the phase is -180°; phase margins are expected in degrees, gain margins as plain
 * factors. margins lists the crossovers it finds, and margin reduces them to one pair.
 */
#include "StabilityMargins.hpp"
#include "FrequencyResponse.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vextro::control;

namespace {

constexpr double kTestPi = 3.141592653589793;

TransferFn continuousLoop(std::vector<double> num, std::vector<double> den, double delay = 0) {
  TransferFnProps props;
  props.delay = delay;
  return TransferFn(std::move(num), std::move(den), props);
}

} // namespace

TEST(FrequencyResponse, BodeOfAFirstOrderLag) {
  // The last argument selects hertz: 1/(2π) Hz is 1 rad/s, where 1/(1 + j) has magnitude 0.707 and
  // phase -45°.
  const BodeData b = bode(continuousLoop({1}, {1, 1}), {1 / (2 * kTestPi)}, true);
  ASSERT_EQ(b.magnitude.size(), 1u);
  EXPECT_NEAR(b.magnitude[0], 1 / std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(b.phase[0], -kTestPi / 4, 1e-15);
  EXPECT_TRUE(bode(continuousLoop({1}, {1, 1}), {}, false).magnitude.empty());
}

TEST(FrequencyResponse, DefaultGrid) {
  EXPECT_TRUE(bode(continuousLoop({1}, {1, 1}), false).magnitude.empty());
  TransferFnProps props;
  props.samplingTime = 1e-3;
  const TransferFn D({1}, {1, -0.5}, props);
  // With no frequencies given, a discrete model gets 512 points from z = 1, where 1/(1 - 0.5) = 2,
  // up to z = -1, where the phase may round to π or -π.
  const BodeData b = bode(D, false);
  ASSERT_EQ(b.magnitude.size(), 512u);
  EXPECT_DOUBLE_EQ(b.magnitude.front(), 2.0);
  EXPECT_NEAR(b.magnitude.back(), 1 / 1.5, 1e-12);
  EXPECT_NEAR(std::abs(b.phase.back()), kTestPi, 1e-12);
}

TEST(FrequencyResponse, BarePolynomialForms) {
  const TransferFn G = continuousLoop({1}, {1, 1}, 3.0);
  // The expected 0.5 + 0.5j is 1/(1 - j), the polynomials taken at -j, and the delay of 3 leaves
  // no trace in it.
  const FreqResponse s = freqs(G, {1}, false);
  EXPECT_EQ(s.frequencies, std::vector<double>{1});
  EXPECT_NEAR(std::abs(s.response[0] - std::complex<double>(0.5, 0.5)), 0, 1e-15);

  const FreqResponse z = freqz(G, 4, false);
  EXPECT_THAT(z.frequencies, ::testing::ElementsAre(0, kTestPi / 4, kTestPi / 2, 3 * kTestPi / 4));
  const std::complex<double> x = std::exp(std::complex<double>(0, -kTestPi / 4));
  EXPECT_NEAR(std::abs(z.response[1] - 1.0 / (x + 1.0)), 0, 1e-15);
}

TEST(StabilityMargins, ContinuousLoops) {
  // The magnitude is 1 where ω²(ω² + 1) = 1, so ω² = 0.618. The phase there is -90° - 38.17°,
  // which leaves 51.83°; it nears -180° without reaching it, hence no gain margin.
  const StabilityMargins integrating = margins(continuousLoop({1}, {1, 1, 0}));
  EXPECT_TRUE(integrating.gainMargins.empty());
  ASSERT_EQ(integrating.phaseMargins.size(), 1u);
  EXPECT_NEAR(integrating.phaseMargins[0], 51.827292372987806, 1e-9);
  EXPECT_NEAR(integrating.phaseMarginFreqs[0], 0.7861513777574233, 1e-12);
  EXPECT_TRUE(integrating.stable);

  struct Case {
    double gain, gainMargin;
    bool stable;
  };
  // gain/(s + 1)³ reaches -180° at ω = √3, where each factor has magnitude 2, so the gain margin
  // is 8/gain. Below 1 the closed loop is unstable.
  for (const Case& c : std::vector<Case>{{2, 4, true}, {10, 0.8, false}}) {
    const StabilityMargins m = margins(continuousLoop({c.gain}, {1, 3, 3, 1}));
    ASSERT_EQ(m.gainMargins.size(), 1u);
    EXPECT_NEAR(m.gainMargins[0], c.gainMargin, 1e-12);
    EXPECT_NEAR(m.gainMarginFreqs[0], std::sqrt(3.0), 1e-12);
    EXPECT_EQ(m.stable, c.stable);
  }
}

TEST(StabilityMargins, DelayCountsThroughItsApproximant) {
  // 1/(s(s+1)) with 0.5 s delay: the phase margin shrinks by ω·0.5 rad.
  const StabilityMargins m = margins(continuousLoop({1}, {1, 1, 0}, 0.5));
  ASSERT_EQ(m.phaseMargins.size(), 1u);
  const double omega = 0.7861513777574233;
  // 0.786 · 0.5 rad is 22.5°, which leaves about 29.3°. The tolerance is wider because a rational
  // approximant stands in for the exact delay.
  EXPECT_NEAR(m.phaseMargins[0], 51.827292372987806 - omega * 0.5 * 180 / kTestPi, 1e-3);
}

TEST(StabilityMargins, MarginPicksTheGainMarginNearest0dB) {
  // Two phase crossovers, margins 3 (listed first) and 0.5.
  const double p = 7.359002067002578;
  const double k = 119.9503950827883;
  const TransferFn G = continuousLoop({k, 2 * k, k}, {1, 2 * p, p * p, 0, 0, 0});
  const StabilityMargins all = margins(G);
  ASSERT_EQ(all.gainMargins.size(), 2u);
  EXPECT_NEAR(all.gainMargins[0], 3, 1e-9);
  EXPECT_NEAR(all.gainMargins[1], 0.5, 1e-9);
  // In decibels 3 is 9.5 dB and 0.5 is -6 dB, so 0.5 is the nearer one.
  const StabilityMargins one = margin(G);
  ASSERT_EQ(one.gainMargins.size(), 1u);
  EXPECT_NEAR(one.gainMargins[0], 0.5, 1e-9);
  EXPECT_EQ(one.gainMarginFreqs[0], all.gainMarginFreqs[1]);
  ASSERT_EQ(one.phaseMargins.size(), 1u);
}

TEST(StabilityMargins, MarginWithoutCrossings) {
  const StabilityMargins m = margin(continuousLoop({0.5}, {1, 1}));
  EXPECT_TRUE(m.stable);
  // With neither crossover present, margin still returns one entry per list. Infinity equals
  // itself and can be compared directly, but NaN does not and needs isnan.
  EXPECT_EQ(m.gainMargins, std::vector<double>{std::numeric_limits<double>::infinity()});
  EXPECT_TRUE(std::isnan(m.gainMarginFreqs.at(0)));
  EXPECT_EQ(m.phaseMargins, std::vector<double>{std::numeric_limits<double>::infinity()});
  EXPECT_TRUE(std::isnan(m.phaseMarginFreqs.at(0)));
}

TEST(StabilityMargins, DiscreteLoop) {
  // 0.5/(z - 1) at T = 1: |H| = 1 where |z - 1| = 0.5.
  TransferFnProps props;
  props.samplingTime = 1;
  const StabilityMargins m = margins(TransferFn({0.5}, {1, -1}, props));
  ASSERT_EQ(m.phaseMarginFreqs.size(), 1u);
  const double omega = 2 * std::asin(0.25);
  EXPECT_NEAR(m.phaseMarginFreqs[0], omega, 1e-9);
  const std::complex<double> H = 0.5 / (std::exp(std::complex<double>(0, omega)) - 1.0);
  EXPECT_NEAR(m.phaseMargins[0], std::arg(H) * 180 / kTestPi + 180, 1e-7);
  // Phase -180° at ω = π: H = -0.25, gain margin 4.
  ASSERT_EQ(m.gainMargins.size(), 1u);
  EXPECT_NEAR(m.gainMargins[0], 4, 1e-9);
}

TEST(StabilityMargins, Bandwidth) {
  const TransferFn lag = continuousLoop({1}, {1, 1});
  // The magnitude must fall 3 dB below the DC gain: ω = √(10^0.3 - 1) = 0.99763 rad/s, or 0.15878
  // Hz when the flag is true.
  EXPECT_NEAR(lag.bandwidth(false), 0.99763, 1e-5);
  EXPECT_NEAR(lag.bandwidth(true), 0.15878, 1e-5);
  EXPECT_NEAR(continuousLoop({-3}, {1, 1}).bandwidth(false), lag.bandwidth(false), 1e-12);
  EXPECT_TRUE(std::isnan(continuousLoop({1}, {1, 0}).bandwidth(false)));
  EXPECT_EQ(continuousLoop({1, 0}, {1, 1}).bandwidth(false), std::numeric_limits<double>::infinity());
}
