// The PLL advisor's response calculation on its working values, and the
// loop-rate quantiser.

#include "CoreModule/PllAdvisor/PllAdvisorModel.hpp"
#include "CoreModule/PllAdvisor/PllAdvisorWorkingValues.hpp"
#include "CoreModule/PllAdvisor/PllFrequencyResponse.hpp"
#include "CoreModule/PllAdvisor/PllRateQuantizer.hpp"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>

namespace vextro {
namespace testing {
namespace {

using impl::PllAdvisorWorkingValues;

/// The module's values after its first change detection with defaults.
PllAdvisorWorkingValues defaultLoop() {
  PllAdvisorWorkingValues w;
  // The module's default p of 1 scaled by -180.
  w.kp = -180;
  // What the default rate of 0 is quantised to.
  w.rate = 14062500;
  return w;
}

TEST(PllResponseCalculation, DefaultsGiveTheBodeGridAndConsistentFlags) {
  PllAdvisorWorkingValues w = defaultLoop();
  // Leftovers of an earlier run: the curve has to be replaced, as appending would give 253 points.
  w.bodeReal = {1, 2, 3};
  w.calculateResponse();
  ASSERT_EQ(w.bodeGrid.size(), 250u);
  EXPECT_DOUBLE_EQ(w.bodeGrid.front(), 0.1);
  EXPECT_NEAR(w.bodeGrid.back(), 200000.0, 1e-9);
  EXPECT_EQ(w.bodeReal.size(), 250u);
  EXPECT_EQ(w.bodeImag.size(), 250u);
  EXPECT_GE(w.phaseMargin, -180.0);
  // The range is half open: a margin of exactly 180° is expected as -180°.
  EXPECT_LT(w.phaseMargin, 180.0);
  EXPECT_EQ(w.stableFlag, w.phaseMargin >= 60 ? 1 : 0);
  // 1e-4 Hz is the first frequency the crossover search tries, and its result if the gain is
  // already below the threshold there. Anything above it shows that a crossover was really
  // searched for.
  EXPECT_GT(w.pllBandwidth, 1e-4);
  EXPECT_GT(w.phaseMarginFreq, 1e-4);
}

TEST(PllResponseCalculation, BodeCurveIsTheClosedLoopOfTheBlocksAtEveryOrder) {
  for (int64_t order = 1; order <= 8; ++order) {
    PllAdvisorWorkingValues w;
    w.filterOrder = order;
    // Supplies gains, rate index and bandwidth that suit the order; the model below is built from
    // the same values, so both sides describe one loop.
    w.searchCoefficients();
    w.calculateResponse();
    // The loop integrates, so at 0.1 Hz the closed loop passes the phase
    // through unchanged.
    EXPECT_NEAR(std::abs(std::complex<double>(w.bodeReal[0], w.bodeImag[0]) - 1.0), 0.0, 1e-6) << order;
    const impl::PllAdvisorModel model(order, w.rateIndex, w.kp, w.ki, w.kd, w.demodBandwidth);
    for (size_t k : {0, 120, 249}) {
      const double f = w.bodeGrid[k];
      // The filter enters as one stage raised to the order, not as the expanded polynomial, which
      // loses digits near z = 1, where the grid's 0.1 Hz lies. That allows the tight relative
      // tolerance of 1e-12.
      const std::complex<double> l =
          impl::responseAt(model.nco, f) * impl::responseAt(model.delay, f) *
          std::pow(impl::responseAt(model.filterStage, f), static_cast<int>(order)) *
          impl::responseAt(model.controller, f);
      const std::complex<double> closed = l / (1.0 + l);
      EXPECT_NEAR(std::abs(std::complex<double>(w.bodeReal[k], w.bodeImag[k]) - closed), 0.0,
                  1e-12 * std::abs(closed))
          << order << " at " << f;
    }
  }
}

TEST(PllResponseCalculation, IllegalOrdersAreCalculatedAsOrderOne) {
  PllAdvisorWorkingValues orderOne = defaultLoop();
  orderOne.calculateResponse();
  for (int64_t order : {9, 100, -2}) {
    LogCapture log;
    PllAdvisorWorkingValues w = defaultLoop();
    w.filterOrder = order;
    EXPECT_NO_THROW(w.calculateResponse());
    EXPECT_EQ(log.count("Illegal demodulator order " + std::to_string(order) + "."), 1u);
    EXPECT_EQ(w.filterOrder, 1);
    EXPECT_EQ(w.pllBandwidth, orderOne.pllBandwidth);
    EXPECT_EQ(w.phaseMargin, orderOne.phaseMargin);
  }
  LogCapture log;
  PllAdvisorWorkingValues withoutFilter = defaultLoop();
  // Order 0 is legal here and means no filter, so it is neither logged nor changed. The
  // coefficient search, in contrast, replaces it by 1.
  withoutFilter.filterOrder = 0;
  withoutFilter.calculateResponse();
  EXPECT_EQ(withoutFilter.filterOrder, 0);
  EXPECT_TRUE(log.messages().empty());
}

TEST(PllResponseCalculation, DemodulatorBandwidthIsComparedInTheDebugLog) {
  {
    LogCapture debug(logging::debug);
    PllAdvisorWorkingValues w = defaultLoop();
    w.calculateResponse();
    ASSERT_EQ(debug.messages().size(), 1u);
    // rfind from position 0 finds the text only at the very start, so this checks the prefix and
    // leaves the calculated bandwidth open.
    EXPECT_EQ(debug.messages().front().rfind("BW = 20000.000000 -> calc_bw = ", 0), 0u)
        << debug.messages().front();
  }
  // At the default capture level the comparison must not show up.
  LogCapture warnings;
  PllAdvisorWorkingValues w = defaultLoop();
  w.calculateResponse();
  EXPECT_TRUE(warnings.messages().empty());
}

TEST(PllRateQuantizer, RatesSnapToTheNearestPowerOfTwoDivider) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Dividers run from 1 to 128, index 0 to 7, and rates beyond either end take the nearest one.
  // Zero, negative and non-finite rates give index 0. 1e-290 still has a finite ratio to 14062500
  // and ends at index 7, whereas for 1e-320 the ratio overflows to infinity and the result is
  // index 0.
  const struct {
    double rate;
    double quantized;
    uint64_t index;
  } cases[] = {
      {14062500, 14062500, 0}, {7e6, 7031250, 1},         {1e6, 878906.25, 4}, {5e4, 109863.28125, 7},
      {1, 109863.28125, 7},    {1e-290, 109863.28125, 7}, {3e7, 14062500, 0},  {-5, 14062500, 0},
      {0, 14062500, 0},        {-0.0, 14062500, 0},       {nan, 14062500, 0},  {inf, 14062500, 0},
      {-inf, 14062500, 0},     {1e-320, 14062500, 0},
  };
  for (const auto& c : cases) {
    // Outside the valid 0 to 7, so an index that was never written is noticed.
    uint64_t index = 99;
    EXPECT_EQ(impl::quantizePllRate(c.rate, index), c.quantized) << c.rate;
    EXPECT_EQ(index, c.index) << c.rate;
  }
}

} // namespace
} // namespace testing
} // namespace vextro
