// The PLL coefficient search on the advisor's working values: the fitted
// demodulator bandwidth and the rate it implies, the phase margin it
// reaches, illegal orders and a target without a usable crossover; and the
// window scan it shifts the integrator corner with.

#include "CoreModule/PllAdvisor/PllAdvisorWorkingValues.hpp"
#include "CoreModule/PllAdvisor/PllWindowScan.hpp"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vextro {
namespace testing {
namespace {

using impl::PllAdvisorWorkingValues;
using impl::PllCurve;

PllAdvisorWorkingValues searched(int64_t order, double target) {
  PllAdvisorWorkingValues w;
  w.filterOrder = order;
  w.targetBandwidth = target;
  w.searchCoefficients();
  return w;
}

TEST(PllCoefficientSearch, DemodulatorBandwidthAndRateFollowTheFit) {
  const struct {
    int64_t order;
    double target;
    double demodBandwidth;
    uint64_t rateIndex;
  } cases[] = {
      {1, 1e4, 17367.758484, 2},
      {1, 100, 145.00065, 7},
      {1, 1000, 1514.3386140000002, 6},
      // Above the last row: the fit at its largest target.
      {1, 1e5, 821832.4422483346, 0},
      {8, 1e4, 25212.48495, 2},
      // A fit not above 0 in row 0.
      {1, 0, 10.2, 7},
      {3, -5, 10.2, 7},
  };
  for (const auto& c : cases) {
    const PllAdvisorWorkingValues w = searched(c.order, c.target);
    EXPECT_DOUBLE_EQ(w.demodBandwidth, c.demodBandwidth) << c.order << " " << c.target;
    EXPECT_EQ(w.rateIndex, c.rateIndex) << c.order << " " << c.target;
    EXPECT_EQ(w.rate, 14062500.0 / (1 << c.rateIndex));
    EXPECT_EQ(w.kd, 0.0);
  }
}

TEST(PllCoefficientSearch, EveryOrderReachesItsPhaseMarginTarget) {
  const double lowerTargets[] = {65.14999999999999,  63.36, 62.97, 62.580000000000005, 61.84, 61.5,
                                 61.209999999999994, 61.02};
  for (int64_t order = 1; order <= 8; ++order) {
    for (double target : {100.0, 1e4}) {
      PllAdvisorWorkingValues w = searched(order, target);
      EXPECT_FALSE(w.searchFailed);
      EXPECT_GT(w.kp, 0.0);
      EXPECT_GT(w.ki, 0.0);
      w.calculateResponse();
      EXPECT_NEAR(w.phaseMargin, lowerTargets[order - 1], 1e-3) << order << " " << target;
      EXPECT_GE(w.pllBandwidth, target) << order;
      EXPECT_LT(w.pllBandwidth, 1.05 * target) << order;
      EXPECT_EQ(w.stableFlag, 1);
    }
  }
}

TEST(PllCoefficientSearch, IllegalOrdersSearchAsOrderOne) {
  for (int64_t order : {9, 0, -3}) {
    LogCapture log;
    PllAdvisorWorkingValues w = searched(order, 1e4);
    EXPECT_EQ(log.count("Illegal demodulator order " + std::to_string(order) + "."), 1u);
    EXPECT_EQ(w.filterOrder, 1);
    EXPECT_DOUBLE_EQ(w.demodBandwidth, 17367.758484);
    // The margin aims at the targets of illegal orders.
    w.calculateResponse();
    EXPECT_NEAR(w.phaseMargin, 68.8, 1e-3);
  }
}

TEST(PllCoefficientSearch, NoUsableCrossoverKeepsTheGainsAndSaysSo) {
  for (double target : {0.0, -5.0}) {
    PllAdvisorWorkingValues w;
    w.kp = 5;
    w.ki = 0.25;
    w.kd = 3;
    w.targetBandwidth = target;
    LogCapture log;
    w.searchCoefficients();
    EXPECT_TRUE(w.searchFailed);
    EXPECT_TRUE(log.contains("PLL coefficient search found no usable crossover")) << target;
    EXPECT_EQ(w.kp, 5.0);
    EXPECT_EQ(w.ki, 0.25);
    EXPECT_EQ(w.kd, 0.0);
    EXPECT_EQ(w.rate, 109863.28125);
  }
  // The next search that succeeds clears the flag.
  PllAdvisorWorkingValues w;
  w.searchFailed = true;
  w.searchCoefficients();
  EXPECT_FALSE(w.searchFailed);
}

/// 32 plant points from 10 dB down in 1 dB steps, phases from -100° down in
/// 2° steps: the margin falls from 80° to 18° across the window.
PllCurve plantFixture() {
  PllCurve plant;
  for (int k = 0; k < 32; ++k) {
    plant.db.push_back(10.0 - k);
    plant.degrees.push_back(-100.0 - 2 * k);
  }
  return plant;
}

PllCurve flatController(size_t points) {
  return PllCurve{std::vector<double>(points, 0.0), std::vector<double>(points, 0.0)};
}

TEST(PllWindowScan, MarginIsInterpolatedAtTheZeroDbCrossing) {
  // The summed gain is 1 dB at k = 9 and -1 dB at k = 11; between k = 9 and
  // 10 the margin goes from 62° to 60°, and the gain from 1 dB to 0 dB.
  const impl::PllWindow window = impl::examineWindow(flatController(32), plantFixture(), 0, 55);
  EXPECT_TRUE(window.examined);
  EXPECT_TRUE(window.passed);
  EXPECT_EQ(window.kStar, 9u);
  EXPECT_DOUBLE_EQ(window.margin, 60.0);
}

TEST(PllWindowScan, ScanFindsTheFirstWindowAboveTheTarget) {
  const PllCurve plant = plantFixture();
  // The first five windows leave too much margin at the plant's top.
  PllCurve controller = flatController(40);
  for (size_t s = 0; s < 5; ++s) {
    controller.degrees[s] = 50;
  }
  const impl::PllWindowScan found = impl::scanWindows(controller, plant, 55);
  ASSERT_TRUE(found.winner);
  EXPECT_EQ(*found.winner, 5u);
  EXPECT_EQ(found.kStar, 9u);
  // Above the target of every window: examined, no winner.
  const impl::PllWindowScan missed = impl::scanWindows(controller, plant, 65);
  EXPECT_TRUE(missed.examined);
  EXPECT_FALSE(missed.winner);
}

TEST(PllWindowScan, ControllerShorterThanTheWindowExaminesNothing) {
  for (size_t points : {0, 1, 20, 31}) {
    const impl::PllWindowScan scan = impl::scanWindows(flatController(points), plantFixture(), 55);
    EXPECT_FALSE(scan.examined) << points;
    EXPECT_FALSE(scan.winner) << points;
  }
  EXPECT_TRUE(impl::scanWindows(flatController(32), plantFixture(), 55).winner);
}

} // namespace
} // namespace testing
} // namespace vextro
