// The advise cost: the start coefficients from the plant's magnitude, the
// target-bandwidth rule with its log lines, and the reference it sets up.

#include "CoreModule/PidAdvisor/SimulatedTuner.hpp"

#include "LogCapture.hpp"
#include "PidAdvisorTestCommon.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace vextro {
namespace testing {
namespace {

using impl::PidAdvisorSettings;
using impl::SimulatedTuner;

// A plant that is the DUT's gain alone at every frequency: the demodulator
// of input 3 with order 0 is unity, output 0 is unity, DUT model 0 a gain.
PidAdvisorSettings flatPlant(double gain, int64_t mode) {
  PidAdvisorSettings s;
  s.inputSignal = 3;
  s.demodOrder = 0;
  s.dutSource = 0;
  s.dutGain = gain;
  s.mode = mode;
  return s;
}

struct InitialGuessCase {
  double gain;
  int64_t mode;
  double p;
  double i;
  double d;
};

TEST(SimulatedTunerTest, InitialGuessFollowsThePlantMagnitudeAndSign) {
  const PidAdvisorSettings defaults;
  const InitialGuessCase cases[] = {
      {0.5, 7, 1.2, 24000, 3.75e-6},
      {-0.5, 7, -1.2, -24000, -3.75e-6},
      // Terms the mode leaves out keep their values; P is guessed in any case.
      {0.5, 2, 1.2, 24000, defaults.d},
      {0.25, 4, 2.4, defaults.i, 7.5e-6},
  };
  for (const InitialGuessCase& c : cases) {
    SimulatedTuner sim(pidDevice("PellasLI"), flatPlant(c.gain, c.mode), nullptr, true);
    ASSERT_DOUBLE_EQ(sim.settings.effectiveTargetBw, 10000);
    sim.initialGuess();
    EXPECT_NEAR(sim.settings.p, c.p, 1e-12 * std::abs(c.p)) << c.gain << " " << c.mode;
    EXPECT_NEAR(sim.settings.i, c.i, 1e-12 * std::abs(c.i)) << c.gain << " " << c.mode;
    EXPECT_NEAR(sim.settings.d, c.d, 1e-12 * std::abs(c.d)) << c.gain << " " << c.mode;
  }
}

TEST(SimulatedTunerTest, InitialGuessLeavesTheCoefficientsForAZeroPlant) {
  SimulatedTuner sim(pidDevice("PellasLI"), flatPlant(0.0, 7), nullptr, true);
  sim.initialGuess();
  EXPECT_EQ(sim.settings.p, 1.0);
  EXPECT_EQ(sim.settings.i, 100000.0);
}

TEST(SimulatedTunerTest, WithoutATargetNothingIsLoggedAndTheFitIsTheTimeConstantSum) {
  LogCapture log(logging::trace);
  PidAdvisorSettings s;
  s.targetBw = 0;
  SimulatedTuner sim(pidDevice("PellasLI"), s, nullptr, true);
  EXPECT_FALSE(log.contains("Target BW"));
  EXPECT_FALSE(log.contains("Using PID fit"));
  EXPECT_DOUBLE_EQ(sim.settings.effectiveTargetBw, 10000);
  // The demodulator's 1e-4 s is the only lag: a first-order reference of it.
  ASSERT_EQ(sim.reference.size(), 250u);
  const double dt = (sim.endTime - sim.startTime) / 249;
  EXPECT_NEAR(sim.reference[100].second, 1 - std::exp(-100 * dt / 1e-4), 1e-9);
  EXPECT_DOUBLE_EQ(sim.endTime, 20 * (1e-4 + sim.loopDelay) + 2 * sim.loopDelay);
}

TEST(SimulatedTunerTest, ATargetFarAboveTheDominantBandwidthIsReduced) {
  LogCapture log(logging::trace);
  PidAdvisorSettings s;
  // A first-order DUT at 500 Hz dominates the demodulator's 1.6 kHz.
  s.dutSource = 1;
  s.dutBw = 500;
  s.targetBw = 1e5;
  SimulatedTuner sim(pidDevice("PellasLI"), s, nullptr, true);
  EXPECT_EQ(
      log.count("Reducing target BW to 50000 Hz because it is too far above dominant BW in the system."), 1u);
  EXPECT_TRUE(log.contains("Target BW: 100000, dominant: 500, order: 1"));
  EXPECT_EQ(log.count("Using PID fit with dominant order 1."), 1u);
  EXPECT_NEAR(sim.settings.effectiveTargetBw, 50000, 1e-9);
}

TEST(SimulatedTunerTest, ATargetNearTheDominantBandwidthFitsOneOrderMore) {
  LogCapture log(logging::trace);
  PidAdvisorSettings s;
  s.dutSource = 4;
  s.targetBw = 100;
  SimulatedTuner sim(pidDevice("PellasLI"), s, nullptr, true);
  // An internal PLL integrates once: fit order 1 + 1.
  EXPECT_EQ(log.count("Using PID fit with dominant order 2."), 1u);
  EXPECT_FALSE(log.contains("Reducing target BW"));
  // That integrator raises the reference by 1 % at the start, fading out to
  // 1 + 0.01/250 at the last point, where the ideal response has settled.
  ASSERT_EQ(sim.reference.size(), 250u);
  EXPECT_EQ(sim.reference.front().second, 0.0);
  EXPECT_NEAR(sim.reference.back().second, 1 + 0.01 / 250, 1e-6);
}

TEST(SimulatedTunerTest, ANegativeLoopDelayGivesTheFlatReference) {
  PidAdvisorSettings s;
  s.dutDelay = -1e-3;
  const SimulatedTuner sim(pidDevice("PellasLI"), s, nullptr, true);
  ASSERT_LT(sim.loopDelay, 0);
  ASSERT_EQ(sim.reference.size(), 250u);
  for (size_t k = 0; k < sim.reference.size(); ++k) {
    EXPECT_EQ(sim.reference[k].second, 1.0);
    EXPECT_DOUBLE_EQ(sim.reference[k].first,
                     sim.startTime + static_cast<double>(k) * (sim.endTime - sim.startTime) / 251);
  }
}

TEST(SimulatedTunerTest, TheCostNeedsEveryEnabledTerm) {
  PidAdvisorSettings s;
  s.mode = 7;
  SimulatedTuner sim(pidDevice("PellasLI"), s, nullptr, true);
  EXPECT_THROW(sim({1.0, 100000.0}), std::out_of_range);
  const double cost = sim({1.0, 100000.0, 0.0});
  EXPECT_TRUE(std::isfinite(cost));
  EXPECT_GT(cost, 0);
}

} // namespace
} // namespace testing
} // namespace vextro
