// Frequency responses of the PLL loop model's records and factor products,
// and the crossover and phase-margin searches on them.

#include "CoreModule/PllAdvisor/PllFrequencyResponse.hpp"

#include <boost/math/constants/constants.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using impl::makeTransferFunction;
using impl::PllFactorList;
using Complex = std::complex<double>;

constexpr double pi = boost::math::double_constants::pi;
constexpr double level3dB = 0.7079457843841379;

/// A point on the unit circle up to rounding whose computed magnitude is
/// just above 1.
Complex circlePointRoundingAboveOne() {
  return std::polar(1.0, 1.1) * (1.0 + std::numeric_limits<double>::epsilon());
}

TEST(PllFrequencyResponse, OneOverZInsideOnAndOutsideTheUnitCircle) {
  const Complex points[] = {std::polar(0.5, 0.3), std::polar(1.0, 1.1), circlePointRoundingAboveOne(),
                            std::polar(3.0, -2.0), std::polar(1e-3, 2.5)};
  EXPECT_GT(std::abs(points[2]), 1.0);
  for (const Complex z : points) {
    const Complex value = impl::evaluateTransferFunction({0, 1}, {1, 0}, z);
    EXPECT_NEAR(std::abs(value - 1.0 / z), 0.0, 1e-15 * std::abs(1.0 / z)) << z;
  }
}

TEST(PllFrequencyResponse, HighPowersOutsideTheUnitCircleDoNotOverflow) {
  // z^300 / (z^300 + 1) at |z| = 100: both powers overflow, the ratio is 1.
  std::vector<double> num(301, 0.0);
  std::vector<double> den(301, 0.0);
  num.front() = 1.0;
  den.front() = 1.0;
  den.back() = 1.0;
  const Complex value = impl::evaluateTransferFunction(num, den, std::polar(100.0, 0.7));
  EXPECT_NEAR(value.real(), 1.0, 1e-15);
  EXPECT_NEAR(value.imag(), 0.0, 1e-15);
  EXPECT_EQ(impl::evaluateTransferFunction({0, 0}, {1, 2}, 0.5), Complex(0.0));
}

TEST(PllFrequencyResponse, ProductPhaseSumsPrincipalValues) {
  // ω = 2 at f = 2 / (2π·Ts): z^-1 has the phase -2; cubed -6, not unwrapped.
  const double ts = 1e-6;
  const PllFactorList factors = {{makeTransferFunction({2}, {1}, ts), 2},
                                 {makeTransferFunction({0, 1}, {1, 0}, ts), 3}};
  const impl::PllPolar value = impl::productResponseAt(factors, 2 / (2 * pi * ts));
  EXPECT_NEAR(value.magnitude, 4.0, 1e-14);
  EXPECT_NEAR(value.phase, -6.0, 1e-14);
  std::vector<double> magnitudes = {9};
  std::vector<double> phases = {9, 9};
  impl::productResponse(factors, {0.0, 2 / (2 * pi * ts)}, magnitudes, phases);
  EXPECT_EQ(magnitudes.size(), 2u);
  EXPECT_NEAR(phases[1], -6.0, 1e-14);
}

TEST(PllFrequencyResponse, ClosedLoopPolarIsLOverOnePlusL) {
  const struct {
    double magnitude;
    double phase;
  } cases[] = {{1, 0}, {1, pi / 2}, {3, -2.5}, {0.2, 3}};
  for (const auto& c : cases) {
    double magnitude = c.magnitude;
    double phase = c.phase;
    impl::closedLoopPolar(magnitude, phase);
    const Complex open = std::polar(c.magnitude, c.phase);
    const Complex closed = open / (1.0 + open);
    EXPECT_NEAR(magnitude, std::abs(closed), 1e-15);
    EXPECT_NEAR(phase, std::arg(closed), 1e-15);
  }
}

TEST(PllFrequencyResponse, CrossoverSearchEnds) {
  const double ts = 1.0 / 14062500;
  // Never below the threshold: the last pass ends just above 1 MHz.
  EXPECT_NEAR(impl::crossoverFrequency(makeTransferFunction({1}, {1}, ts), 0.5), 1000001.1111, 1e-6);
  EXPECT_NEAR(impl::closedLoopCrossover({{makeTransferFunction({1000}, {1}, ts), 1}}, 0.5), 1000001.1111,
              1e-6);
  // Below already at the first frequency.
  EXPECT_EQ(impl::crossoverFrequency(makeTransferFunction({0.1}, {1}, ts), 0.5), 1e-4);
  EXPECT_EQ(impl::closedLoopCrossover({{makeTransferFunction({1}, {1}, ts), 1}}, level3dB), 1e-4);
}

TEST(PllFrequencyResponse, CrossoverIsFoundToATenThousandthOfAHertz) {
  // A first-order low-pass at 1 kHz and the closed loop of an integrator.
  const double ts = 1.0 / 109863.28125;
  const double c = std::exp(-2 * pi * 1000 * ts);
  const auto lowPass = makeTransferFunction({1 - c, 0}, {1, -c}, ts);
  const double f = impl::crossoverFrequency(lowPass, level3dB);
  EXPECT_LT(std::abs(impl::responseAt(lowPass, f)), level3dB);
  EXPECT_GE(std::abs(impl::responseAt(lowPass, f - 1e-4)), level3dB);
  EXPECT_NEAR(f, 1000, 50);

  const PllFactorList integrator = {{makeTransferFunction({0.05, 0}, {1, -1}, ts), 1}};
  const double closed = impl::closedLoopCrossover(integrator, level3dB);
  const auto closedAt = [&](double frequency) {
    const Complex l = impl::responseAt(integrator.front().function, frequency);
    return std::abs(l / (1.0 + l));
  };
  EXPECT_LT(closedAt(closed), level3dB);
  EXPECT_GE(closedAt(closed - 1e-4), level3dB);
}

TEST(PllFrequencyResponse, PhaseMarginIsTakenWhereTheOpenLoopGainFallsBelowOne) {
  // L = ((z + 1) / z)^2: |L| = 4·cos²(ω/2) is 1 at ω = 2π/3, where the phase
  // is -120°. Re L > -1/2 everywhere, so |L / (1 + L)| is below 1 from the
  // first frequency on and cannot locate the margin.
  const double ts = 1e-6;
  const PllFactorList loop = {{makeTransferFunction({1, 1}, {1, 0}, ts), 2}};
  EXPECT_EQ(impl::closedLoopCrossover(loop, 1.0), 1e-4);
  const impl::PllPhaseMargin margin = impl::phaseMarginAtCrossover(loop);
  EXPECT_NEAR(margin.frequency, 1 / (3 * ts), 1e-4);
  EXPECT_NEAR(margin.margin, 60.0, 1e-6);
}

TEST(PllFrequencyResponse, PhaseMarginIsBroughtIntoMinus180To180) {
  // Delays of n samples add -120° each at the crossover of the loop above;
  // the open-loop phase sums to -120°, -240° and -480°.
  const double ts = 1e-6;
  const struct {
    uint64_t delaySamples;
    double margin;
  } cases[] = {{0, 60}, {1, -60}, {3, 60}};
  for (const auto& c : cases) {
    const PllFactorList loop = {{makeTransferFunction({1, 1}, {1, 0}, ts), 2},
                                {makeTransferFunction({0, 1}, {1, 0}, ts), c.delaySamples}};
    EXPECT_NEAR(impl::phaseMarginAtCrossover(loop).margin, c.margin, 1e-6) << c.delaySamples;
  }
}

} // namespace
} // namespace testing
} // namespace vextro
