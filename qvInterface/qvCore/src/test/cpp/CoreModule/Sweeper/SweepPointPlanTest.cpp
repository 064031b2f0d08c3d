// The plan of a sweep: grids against numpy, the scan transformations and
// measurement orders, the per-point bandwidths, waits and sinc flags of
// each bandwidth mode, and the time estimate.

#include "CoreModule/Sweeper/SweepPointPlan.hpp"
#include "../../CoreNode/NumpyOracle.hpp"
#include "DemodulatorFilter.hpp"
#include "HwTimeConstant.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace vextro {
namespace testing {
namespace {

using impl::SweepPlan;
using impl::SweepPlanInputs;
using impl::SweepPlanSettings;

// Fields not set here keep their defaults, and several tests rely on that: they expect order 4 and
// a sequential scan without asking for either.
SweepPlanSettings settings(double start, double stop, uint64_t count) {
  SweepPlanSettings s;
  s.start = start;
  s.stop = stop;
  s.sampleCount = count;
  return s;
}

// The tolerance scales with the expected value: 1e-9 at 1000, and exact equality at 0. The size
// check is fatal, so the loop cannot index past the shorter vector.
void expectRelativelyNear(const std::vector<double>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i], expected[i], 1e-12 * std::abs(expected[i])) << "at " << i;
  }
}

// Gives 0 to n - 1. It serves as the sequential order and as the sorted form of any complete
// permutation.
std::vector<uint64_t> indices(uint64_t n) {
  std::vector<uint64_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  return order;
}

// Converts the bandwidth to a time constant, then to the hardware code and back. This lands on a
// value the hardware can hold, which lets tests compare time constants with EXPECT_EQ.
double hardwareTc(double bandwidth, uint64_t order) {
  DemodulatorFilter filter;
  filter.setOrder(order);
  const HwTimeConstant hardware(DEVICE_FAMILY_PELLAS);
  return hardware.codeToTc(hardware.tcToCode(filter.bwNEBWToTc(bandwidth)));
}

TEST(SweepPointPlan, GridsEqualNumpyLinspaceAndLogspace) {
  // The numpy expressions repeat start, stop and count by hand, so a changed row needs both
  // edited. logspace takes exponents, hence the log10 around the limits.
  const struct {
    double start;
    double stop;
    uint64_t count;
    bool logarithmic;
    std::string numpy;
  } cases[] = {
      {1.0, 4.0, 4, false, "np.linspace(1, 4, 4)"},
      {1000.0, 1e6, 100, false, "np.linspace(1000, 1e6, 100)"},
      {-250.5, 17.25, 33, false, "np.linspace(-250.5, 17.25, 33)"},
      {10.0, 10000.0, 4, true, "np.logspace(1, 4, 4)"},
      {1000.0, 1e6, 100, true, "np.logspace(np.log10(1000), np.log10(1e6), 100)"},
      {3.7, 12345.6, 57, true, "np.logspace(np.log10(3.7), np.log10(12345.6), 57)"},
  };
  for (const auto& c : cases) {
    SweepPlanSettings s = settings(c.start, c.stop, c.count);
    s.logarithmic = c.logarithmic;
    const SweepPlan plan = impl::computeSweepPlan(SweepPlanInputs{}, s);
    SCOPED_TRACE(c.numpy);
    expectRelativelyNear(plan.grid, numpyEvaluate(c.numpy, {}));
    EXPECT_EQ(plan.sweepOrder, indices(c.count));
  }
}

TEST(SweepPointPlan, BinaryScanMeasuresCoarseToFine) {
  // Each level starts at a power of two minus one and steps by twice that power, skipping indices
  // past the end. For 10 points: 7 from level 8, 3 from level 4, then 1, 5, 9 from level 2, and 0,
  // 2, 4, 6, 8 from level 1.
  const std::pair<uint64_t, std::vector<uint64_t>> cases[] = {
      {1, {0}},
      {2, {1, 0}},
      {5, {3, 1, 0, 2, 4}},
      {10, {7, 3, 1, 5, 9, 0, 2, 4, 6, 8}},
      {16, {15, 7, 3, 11, 1, 5, 9, 13, 0, 2, 4, 6, 8, 10, 12, 14}},
  };
  for (const auto& [count, order] : cases) {
    EXPECT_EQ(impl::buildSweepOrder(1, count), order) << count << " points";
  }
  // Every index exactly once, for sizes that are not a power of two too.
  for (uint64_t count : {3u, 100u, 1000u, 4097u}) {
    // Sorting and comparing with 0 to count - 1 catches a missing index as well as a duplicate.
    // 4097 is one past a power of two, so a single index lies beyond the last full level.
    std::vector<uint64_t> order = impl::buildSweepOrder(1, count);
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, indices(count)) << count << " points";
  }
}

TEST(SweepPointPlan, BidirectionalAndReverseScansReorderEveryPointVector) {
  SweepPlanInputs inputs;
  inputs.anyDemodInUse = true;
  inputs.settlingFactor = 9.0;
  SweepPlanSettings s = settings(100.0, 3000.0, 3);
  s.fastMode = true;
  s.bandwidthControl = 2;
  const SweepPlan sequential = impl::computeSweepPlan(inputs, s);
  ASSERT_EQ(sequential.grid.size(), 3u);
  // Points of different spacing get different bandwidths, so the reordering shows in every vector.
  ASSERT_NE(sequential.timeConstants.front(), sequential.timeConstants.back());

  s.scanMode = 2;
  const SweepPlan bidirectional = impl::computeSweepPlan(inputs, s);
  const auto mirrored = [](std::vector<double> v) {
    v.insert(v.end(), v.rbegin(), v.rend());
    return v;
  };
  EXPECT_EQ(bidirectional.grid, mirrored(sequential.grid));
  // The turning point 3000 is measured twice, once at the end of the way up and once at the start
  // of the way back, which makes six points out of three.
  EXPECT_EQ(bidirectional.grid, (std::vector<double>{100.0, 1550.0, 3000.0, 3000.0, 1550.0, 100.0}));
  EXPECT_EQ(bidirectional.timeConstants, mirrored(sequential.timeConstants));
  EXPECT_EQ(bidirectional.bandwidths, mirrored(sequential.bandwidths));
  EXPECT_EQ(bidirectional.settlingTimes, mirrored(sequential.settlingTimes));
  EXPECT_EQ(bidirectional.averagingTimeConstants, mirrored(sequential.averagingTimeConstants));
  EXPECT_EQ(bidirectional.sincFlags.size(), 6u);
  // The order stays 0 to 5 because the vectors themselves are laid out in the order of
  // measurement.
  EXPECT_EQ(bidirectional.sweepOrder, indices(6));
  EXPECT_DOUBLE_EQ(bidirectional.estimatedSweepTime, 2.0 * sequential.estimatedSweepTime);

  s.scanMode = 3;
  const SweepPlan reverse = impl::computeSweepPlan(inputs, s);
  const auto reversed = [](std::vector<double> v) { return std::vector<double>(v.rbegin(), v.rend()); };
  EXPECT_EQ(reverse.grid, reversed(sequential.grid));
  EXPECT_EQ(reverse.timeConstants, reversed(sequential.timeConstants));
  EXPECT_EQ(reverse.settlingTimes, reversed(sequential.settlingTimes));
  // The reversal is in the point vectors, so the order must stay ascending. Reversing both would
  // sweep forward again.
  EXPECT_EQ(reverse.sweepOrder, indices(3));
  EXPECT_DOUBLE_EQ(reverse.estimatedSweepTime, sequential.estimatedSweepTime);
}

TEST(SweepPointPlan, SlowModeMeasuresEveryPointAlikeAndEstimatesTheSweep) {
  SweepPlanInputs inputs;
  inputs.anyDemodInUse = true;
  inputs.settlingFactor = 7.5;
  inputs.minDemodRate = 2000.0;
  SweepPlanSettings s = settings(1000.0, 2000.0, 11);
  s.bandwidthControl = 1;
  s.bandwidth = 100.0;
  s.averagingSamples = 20;
  s.averagingTc = 5.0;
  s.effectiveOrder = 4;
  const SweepPlan plan = impl::computeSweepPlan(inputs, s);

  const double tc = hardwareTc(100.0, 4);
  for (size_t i = 0; i < plan.grid.size(); ++i) {
    EXPECT_EQ(plan.timeConstants[i], tc) << i;
    EXPECT_EQ(plan.sincFlags[i], 0) << i;
    EXPECT_DOUBLE_EQ(plan.settlingTimes[i], 7.5 * tc) << i;
    EXPECT_EQ(plan.averagingTimeConstants[i], tc) << i;
  }
  // The middle term is the time to collect the averaging samples: 20 samples at 2000 per second
  // take 0.01 s, which gives 0.116 s in total.
  const double overhead = 0.1 + 20.0 / 2000.0 + 0.006;
  EXPECT_DOUBLE_EQ(plan.pointOverhead, overhead);
  // Each of the 11 points costs 7.5 time constants of settling, 5 of averaging, and the overhead.
  // The overhead alone adds 11 * 0.116 = 1.276 s.
  EXPECT_NEAR(plan.estimatedSweepTime, 11 * (7.5 * tc + 5.0 * tc + overhead), 1e-12);
}

TEST(SweepPointPlan, TimeConstantsAreTheHardwareOnesOfTheRequestedBandwidth) {
  SweepPlanSettings s = settings(1000.0, 2000.0, 2);
  // Mode 1 is the fixed bandwidth, so each value of the loop reaches the conversion unchanged by
  // the spacing of the grid.
  s.bandwidthControl = 1;
  for (double bandwidth : {0.5, 10.0, 2000.0, 1e5}) {
    s.bandwidth = bandwidth;
    const SweepPlan plan = impl::computeSweepPlan(SweepPlanInputs{}, s);
    DemodulatorFilter filter;
    filter.setOrder(4);
    const double requested = filter.bwNEBWToTc(bandwidth);
    // The hardware's value nearest to the request, which the hardware keeps as it is.
    const HwTimeConstant hardware(DEVICE_FAMILY_PELLAS);
    EXPECT_NEAR(hardware.codeToTc(hardware.tcToCode(plan.timeConstants[0])), plan.timeConstants[0],
                1e-12 * plan.timeConstants[0])
        << bandwidth;
    EXPECT_EQ(plan.timeConstants[0], hardware.codeToTc(hardware.tcToCode(requested))) << bandwidth;
    // The reported bandwidth belongs to the rounded time constant and can differ slightly from the
    // request.
    EXPECT_DOUBLE_EQ(plan.bandwidths[0], filter.tcToBwNEBW(plan.timeConstants[0])) << bandwidth;
  }
}

TEST(SweepPointPlan, FastAutomaticBandwidthFollowsSpacingOmegaRuleAndSincBelow50Hz) {
  SweepPlanInputs inputs;
  inputs.anyDemodInUse = true;
  inputs.settlingFactor = 10.0;
  inputs.minHarmonic = 1;
  inputs.harmonicFound = true;
  // The grid is 10, 30, 50, 70, 90 and 110 Hz, with a spacing of 20 Hz.
  SweepPlanSettings s = settings(10.0, 110.0, 6);
  s.fastMode = true;
  s.bandwidthControl = 2;
  s.sincFilter = true;
  s.bandwidthOverlap = true;
  s.effectiveOrder = 3;
  const SweepPlan plan = impl::computeSweepPlan(inputs, s);
  DemodulatorFilter filter;
  filter.setOrder(3);
  // Three stages attenuate by 30 * log10(1 + (f / fc)^2) dB, so 60 dB needs 1 + (f / fc)^2 = 100
  // and fc = f / sqrt(99). At 70 Hz each stage's corner is about 7.04 Hz. factor3dB() then turns
  // the corner of one stage into that of the whole filter.
  const double ratio = 1.0 / std::sqrt(std::pow(10.0, 60.0 / 30.0) - 1.0);
  for (size_t i = 0; i < plan.grid.size(); ++i) {
    const double f = plan.grid[i];
    // The limit is strict: 10 and 30 Hz use the sinc filter, 50 Hz does not.
    const bool sinc = f < 50.0;
    const double bandwidth = sinc ? f : filter.bw3dBToBwNEBW(filter.factor3dB() * ratio * f);
    SCOPED_TRACE(f);
    EXPECT_EQ(plan.sincFlags[i], sinc ? 1 : 0);
    EXPECT_EQ(plan.timeConstants[i], hardwareTc(bandwidth, 3));
    const double period = 1.0 / f;
    // With sinc the averaging covers at least one period of the swept frequency, 0.1 s at 10 Hz.
    // Settling grows by two periods, 0.2 s there.
    EXPECT_DOUBLE_EQ(plan.averagingTimeConstants[i], std::max(plan.timeConstants[i], sinc ? period : 0.0));
    EXPECT_DOUBLE_EQ(plan.settlingTimes[i], 10.0 * plan.timeConstants[i] + (sinc ? 2.0 * period : 0.0));
  }

  // Without overlap and without omega suppression only the spacing bounds a point's bandwidth.
  s.sincFilter = false;
  s.bandwidthOverlap = false;
  s.omegaSuppression = 0.0;
  const SweepPlan spaced = impl::computeSweepPlan(inputs, s);
  for (size_t i = 0; i < spaced.grid.size(); ++i) {
    // Half the spacing of 20 Hz gives 10 Hz at every point, whatever its frequency.
    EXPECT_EQ(spaced.timeConstants[i], hardwareTc(0.5 * 20.0, 3)) << i;
    EXPECT_EQ(spaced.sincFlags[i], 0) << i;
  }
}

TEST(SweepPointPlan, MaximumBandwidthBoundsAutomaticModeOnly) {
  SweepPlanSettings s = settings(1000.0, 2000.0, 2);
  s.bandwidth = 5e5;
  s.maxBandwidth = 1000.0;
  s.bandwidthControl = 2;
  // Automatic mode cuts the requested 500 kHz to the maximum of 1 kHz; the fixed mode checked next
  // keeps the full request.
  EXPECT_EQ(impl::computeSweepPlan(SweepPlanInputs{}, s).timeConstants[0], hardwareTc(1000.0, 4));
  s.bandwidthControl = 1;
  EXPECT_EQ(impl::computeSweepPlan(SweepPlanInputs{}, s).timeConstants[0], hardwareTc(5e5, 4));
  // The shortest time constant of the devices bounds every mode.
  s.minTimeConstant = 1e-3;
  DemodulatorFilter filter;
  filter.setOrder(4);
  EXPECT_EQ(impl::computeSweepPlan(SweepPlanInputs{}, s).timeConstants[0],
            hardwareTc(filter.tcToBwNEBW(1e-3), 4));
}

TEST(SweepPointPlan, WithoutDemodulatorsInUseOnlyBoxcarsAndSettlingTimeWait) {
  SweepPlanInputs inputs;
  inputs.settlingFactor = 9.0;
  inputs.boxcarSettlingTime = 0.25;
  SweepPlanSettings s = settings(100.0, 200.0, 5);
  s.settlingTime = 0.5;
  s.averagingSamples = 1000;
  s.bandwidthControl = 0;
  const SweepPlan plan = impl::computeSweepPlan(inputs, s);
  for (size_t i = 0; i < plan.grid.size(); ++i) {
    EXPECT_EQ(plan.averagingTimeConstants[i], 0.0) << i;
    // The wait is 0.5 s, the larger of the settling time and the boxcar's 0.25 s, and not their
    // sum.
    EXPECT_EQ(plan.settlingTimes[i], 0.5) << i;
  }
  // The 1000 averaging samples add nothing here, as no demodulator has to collect them.
  EXPECT_DOUBLE_EQ(plan.pointOverhead, 0.1 + 0.005);
  EXPECT_DOUBLE_EQ(plan.estimatedSweepTime, 5 * (0.5 + 0.105));

  // A boxcar on the swept oscillator waits two of its periods per point in fast mode.
  inputs.boxcarControlled = true;
  inputs.controlledBoxcarPeriods = 100;
  s.fastMode = true;
  const SweepPlan boxcar = impl::computeSweepPlan(inputs, s);
  // The wait is 200 periods of the swept frequency: 2 s at 100 Hz and 1 s at 200 Hz, both longer
  // than the 0.5 s set above.
  EXPECT_DOUBLE_EQ(boxcar.settlingTimes[0], 2.0 * 100 / 100.0);
  EXPECT_DOUBLE_EQ(boxcar.settlingTimes[4], 2.0 * 100 / 200.0);
}

TEST(SweepPointPlan, FilterOrdersOutsideOneToEightFail) {
  SweepPlanSettings s = settings(1.0, 2.0, 3);
  // 0 and 9 are the nearest values outside the range of one to eight. The type of the exception is
  // left open.
  for (uint64_t order : {0u, 9u}) {
    s.effectiveOrder = order;
    EXPECT_ANY_THROW(impl::computeSweepPlan(SweepPlanInputs{}, s)) << order;
  }
}

} // namespace
} // namespace testing
} // namespace vextro
