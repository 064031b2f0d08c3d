// The number formats of the precompensation filters and the settings the
// hardware realises, at the default sampling frequency of 2.4 GHz.

#include "CoreModule/PrecompensationAdvisor/PrecompCoefficients.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using namespace impl;

// Pins down how requested filter settings turn into the values the hardware can hold: quantised
// coefficients, realised time constants and delays, and FIR taps. Requests pass through a
// conversion to coefficients, and the inverse conversion tells which setting was really reached.
// Many expectations are exact, since quotients by powers of two have no rounding error in a
// double. Values out of range, infinite or NaN are part of the tables, because the conversions
// have to give usable numbers for them too.
constexpr double sampleRate = 2.4e9;
constexpr double quietNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(PrecompCoefficients, QuantizationPicksTheScaleByMagnitudeAndSaturates) {
  struct Case {
    double x;
    double expected;
  };
  // Mantissas run from -131072 to 131071, over a scale of 2^17, 2^21, 2^25 or 2^29 chosen by
  // magnitude. 0.05 uses 2^21: 104857.6 rounds to 104858. 0.07 lies above 1/16 and uses 2^17:
  // 9175.04 rounds to 9175. On the finest scale 2^-31 is a quarter step and becomes 0, while 1.5 *
  // 2^-30 is three quarters of a step and becomes one.
  const std::vector<Case> cases = {
      {1.0, 131071.0 / 131072.0},
      {-1.0, -1.0},
      {0.0, 0.0},
      {0.05, std::round(0.05 * 0x1p21) / 0x1p21},
      // 2^-4 takes the finer scale, where its mantissa saturates.
      {0x1p-4, 131071.0 / 0x1p21},
      {0.07, std::round(0.07 * 0x1p17) / 0x1p17},
      {0.003, std::round(0.003 * 0x1p25) / 0x1p25},
      {1e-4, std::round(1e-4 * 0x1p29) / 0x1p29},
      {-1e-7, std::round(-1e-7 * 0x1p29) / 0x1p29},
      {0x1p-31, 0.0},
      {1.5 * 0x1p-30, 0x1p-29},
      // Far outside the mantissa: saturated before it becomes an integer.
      {1e300, 131071.0 / 131072.0},
      {-1e300, -1.0},
      {infinity, 131071.0 / 131072.0},
      {-infinity, -1.0},
      {quietNaN, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quantizeCoefficient(c.x), c.expected) << c.x;
  }
}

TEST(PrecompCoefficients, RoundingToBitsGoesHalfAwayFromZero) {
  // The first argument is the number of fractional bits: 0.1 * 2^15 = 3276.8 rounds to 3277, and
  // with 2 bits 0.3 * 4 = 1.2 rounds to 1, a quarter.
  EXPECT_EQ(roundToBits(15, 0.1), 3277.0 / 32768.0);
  EXPECT_EQ(roundToBits(15, 0.5 / 32768.0), 1.0 / 32768.0);
  EXPECT_EQ(roundToBits(15, -0.5 / 32768.0), -1.0 / 32768.0);
  EXPECT_EQ(roundToBits(2, 0.3), 0.25);
}

TEST(PrecompCoefficients, ExponentialFiltersRealiseTheirHardwarePair) {
  const ExponentialCoefficients first = exponentialCoefficients(1e-6, 0.1, sampleRate);
  EXPECT_EQ(first.alpha, 12708.0 / 0x1p25);
  EXPECT_EQ(first.beta, 11920.0 / 0x1p17);
  const ExponentialParameters realised = exponentialParameters(first, sampleRate);
  EXPECT_NEAR(realised.amplitude, 0.1000024, 1e-7);
  EXPECT_NEAR(realised.timeConstant, 9.99967e-7, 1e-12);
  // The realised values realise themselves.
  const ExponentialCoefficients again =
      exponentialCoefficients(realised.timeConstant, realised.amplitude, sampleRate);
  EXPECT_EQ(again.alpha, first.alpha);
  EXPECT_EQ(again.beta, first.beta);

  // Both coefficients saturate: alpha at 1/16, beta at -1.
  const double shortTime =
      exponentialParameters(exponentialCoefficients(1e-8, 0.0, sampleRate), sampleRate).timeConstant;
  EXPECT_NEAR(shortTime, 9.99999e-9, 1e-14);
  const ExponentialCoefficients saturated = exponentialCoefficients(shortTime, -0.5, sampleRate);
  // The limit is exactly 1/16, whereas quantizeCoefficient alone turns 2^-4 into 131071 / 2^21.
  EXPECT_EQ(saturated.alpha, 1.0 / 16.0);
  EXPECT_EQ(saturated.beta, -1.0);
  const ExponentialParameters limit = exponentialParameters(saturated, sampleRate);
  // Saturation shifts the setting visibly: the requested amplitude of -0.5 comes back as about
  // -0.484, and the 10 ns time constant as about 12.5 ns.
  EXPECT_DOUBLE_EQ(limit.amplitude, -0.9375 / 1.9375);
  EXPECT_NEAR(limit.timeConstant, 1.25087e-8, 1e-13);
}

TEST(PrecompCoefficients, ExponentialInputsOutsideTheirRangeGiveFiniteSettings) {
  for (const double tau : {-1.0, 0.0, quietNaN, infinity, 1e300}) {
    // -0.999999 brings 1 + amplitude close to zero, and -5 takes it below.
    for (const double amplitude : {-5.0, -0.999999, 0.0, quietNaN, infinity, 1e300}) {
      const ExponentialCoefficients c = exponentialCoefficients(tau, amplitude, sampleRate);
      // Comparisons with NaN are false, so the two bounds on alpha rule out NaN and infinity as
      // well; beta has no such bounds and needs isfinite.
      EXPECT_GT(c.alpha, 0.0) << tau << " " << amplitude;
      EXPECT_LE(c.alpha, 1.0 / 16.0) << tau << " " << amplitude;
      EXPECT_TRUE(std::isfinite(c.beta)) << tau << " " << amplitude;
    }
  }
  // A NaN amplitude counts as 0.
  EXPECT_EQ(exponentialCoefficients(1e-6, quietNaN, sampleRate).beta, 0.0);
}

TEST(PrecompCoefficients, HighpassTimeConstantsAreRealisedWithinTheirRange) {
  // The quantised value is 1 / (2 tau fs). For 1 ms that is 1 / 4.8e6, which on the scale 2^29 is
  // 111.85 and rounds to 112.
  EXPECT_DOUBLE_EQ(realisedHighpassTimeConstant(1e-3, sampleRate), 0x1p29 / 112.0 / (2.0 * sampleRate));
  EXPECT_NEAR(realisedHighpassTimeConstant(1e-3, sampleRate), 9.98644e-4, 1e-9);
  // One second would need a mantissa of 0.11, which rounds to zero. The smallest step is used
  // instead, so the longest time constant is about 0.112 s.
  EXPECT_DOUBLE_EQ(realisedHighpassTimeConstant(1.0, sampleRate), 0x1p29 / (2.0 * sampleRate));
  // The other end: the quantised value saturates at 131071 / 131072, which sets the shortest time
  // constant. NaN ends up there too.
  EXPECT_DOUBLE_EQ(realisedHighpassTimeConstant(1e-12, sampleRate), 131072.0 / 131071.0 / (2.0 * sampleRate));
  EXPECT_DOUBLE_EQ(realisedHighpassTimeConstant(quietNaN, sampleRate),
                   realisedHighpassTimeConstant(1e-12, sampleRate));
  const double realised = realisedHighpassTimeConstant(3.3e-5, sampleRate);
  EXPECT_EQ(realisedHighpassTimeConstant(realised, sampleRate), realised);
}

TEST(PrecompCoefficients, BounceDelaysAreWholeSamplesUpTo248) {
  // 1 us is 2400 samples and is cut to 248; 0.2 ns is 0.48 of a sample and becomes no delay.
  EXPECT_EQ(realisedBounceDelay(1e-6, sampleRate), 248.0 / sampleRate);
  EXPECT_EQ(realisedBounceDelay(2e-10, sampleRate), 0.0);
  EXPECT_EQ(realisedBounceDelay(5e-9, sampleRate), 12.0 / sampleRate);
  struct Case {
    double delay;
    uint64_t samples;
  };
  for (const Case& c :
       std::vector<Case>{{5e-9, 12}, {0.0, 0}, {-1.0, 0}, {quietNaN, 0}, {1e300, 248}, {infinity, 248}}) {
    EXPECT_EQ(bounceDelaySamples(c.delay, sampleRate), c.samples) << c.delay;
  }
}

TEST(PrecompCoefficients, FirCoefficientsAreSanitisedIntoFortyAndSpreadOverSeventyTwoTaps) {
  // Values are limited to the range from -4 to 4, NaN becomes 0, the rest is rounded to 15
  // fractional bits, and missing entries are zero. Entries past the fortieth are dropped.
  std::vector<double> expected(40, 0.0);
  expected[0] = 4.0;
  expected[1] = -4.0;
  expected[3] = 3277.0 / 32768.0;
  EXPECT_EQ(sanitizedFirCoefficients({5.0, -5.0, quietNaN, 0.1}), expected);
  EXPECT_EQ(sanitizedFirCoefficients(std::vector<double>(50, 0.5)), std::vector<double>(40, 0.5));

  std::vector<double> coefficients(40);
  for (size_t i = 0; i < coefficients.size(); ++i) {
    coefficients[i] = static_cast<double>(i);
  }
  const std::vector<double> taps = firTaps(coefficients);
  ASSERT_EQ(taps.size(), 72u);
  for (size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(taps[k], static_cast<double>(k));
  }
  for (size_t k = 8; k < 72; ++k) {
    // The first eight coefficients drive one tap each and the other 32 drive two neighbouring taps
    // each, 8 + 64 = 72. Taps 8 and 9 take coefficient 8, taps 70 and 71 take coefficient 39.
    EXPECT_EQ(taps[k], static_cast<double>(8 + (k - 8) / 2)) << k;
  }
  std::vector<double> single(72, 0.0);
  single[0] = 2.0;
  EXPECT_EQ(firTaps({2.0}), single);
}

} // namespace
} // namespace testing
} // namespace vextro
