/*
 * Turns sweep settings and device facts into a plan: parallel lists holding each point's grid
 * value, bandwidth, time constant, settling and averaging, all sharing one index. computeSweepPlan
 * builds the grid, derives a bandwidth per point, rounds it to a time constant the hardware can
 * hold, and computes the waits from that rounded value. The scan mode is applied only after this
 * loop, because the bandwidth choice looks at the spacing between neighbouring grid values.
 * buildSweepOrder then decides in which order the points are visited.
 */
#include "CoreModule/Sweeper/SweepPointPlan.hpp"

#include "DemodulatorFilter.hpp"
#include "HwTimeConstant.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vextro {
namespace impl {

namespace {

constexpr size_t maxFilterOrder = 8;

// Spaces the points evenly, in log10 if logarithmic: start 1, stop 1000 and 4 samples give a = 0,
// b = 3, a step of 1 and the grid 1, 10, 100, 1000. The clamps keep log10 finite for limits of
// zero or below. A sampleCount of 1 would divide by zero; resetState rejects it.
std::vector<double> planGrid(const SweepPlanSettings& s) {
  double a = s.start;
  double b = s.stop;
  if (s.logarithmic) {
    a = std::log10(std::max(s.start, 1e-15));
    b = std::log10(std::max(s.stop, 1e-12));
  }
  const double step = (b - a) / static_cast<double>(s.sampleCount - 1);
  std::vector<double> grid;
  grid.reserve(s.sampleCount);
  for (uint64_t i = 0; i < s.sampleCount; ++i) {
    const double value = a + static_cast<double>(i) * step;
    grid.push_back(s.logarithmic ? std::pow(10.0, value) : value);
  }
  return grid;
}

// Ratio of one filter pole's cut-off to the frequency to suppress, solved from (1 +
// 1/ratio^2)^order = 10^(suppression/10). A suppression of 40 at order 4 gives 10^1 - 1 = 9 and a
// ratio of 1/3; at order 1 it is about 0.01. Zero or less has no usable root, so a huge ratio
// stands for no bound.
double omegaRatio(const SweepPlanSettings& s) {
  if (s.omegaSuppression <= 0.0) {
    return 1e9;
  }
  return 1.0 /
         std::sqrt(std::pow(10.0, s.omegaSuppression / (10.0 * static_cast<double>(s.effectiveOrder))) - 1.0);
}

// Fixed cost per point on top of settling and averaging. In fast mode with bandwidth control 2,
// 100 samples at a rate of 1000 cost 0.015 + 0.1 + 0.007 = 0.122 s.
double pointOverhead(const SweepPlanInputs& in, const SweepPlanSettings& s) {
  double overhead = s.fastMode ? 0.015 : 0.1;
  if (in.anyDemodInUse) {
    overhead += static_cast<double>(s.averagingSamples) / in.minDemodRate;
  }
  switch (s.bandwidthControl) {
  case 0:
    return overhead + 0.005;
  case 1:
    return overhead + 0.006;
  case 2:
    return overhead + 0.007;
  default:
    return overhead;
  }
}

template <class T> void appendMirrored(std::vector<T>& values) {
  values.insert(values.end(), values.rbegin(), values.rend());
}

void applyScanMode(SweepPlan& plan, uint64_t scanMode) {
  if (scanMode == 2) {
    appendMirrored(plan.grid);
    appendMirrored(plan.bandwidths);
    appendMirrored(plan.timeConstants);
    appendMirrored(plan.settlingTimes);
    appendMirrored(plan.sincFlags);
    appendMirrored(plan.averagingTimeConstants);
    plan.estimatedSweepTime *= 2.0;
  } else if (scanMode == 3) {
    // The six lists must be reversed together, since index i has to name the same point in each of
    // them.
    std::reverse(plan.grid.begin(), plan.grid.end());
    std::reverse(plan.bandwidths.begin(), plan.bandwidths.end());
    std::reverse(plan.timeConstants.begin(), plan.timeConstants.end());
    std::reverse(plan.settlingTimes.begin(), plan.settlingTimes.end());
    std::reverse(plan.sincFlags.begin(), plan.sincFlags.end());
    std::reverse(plan.averagingTimeConstants.begin(), plan.averagingTimeConstants.end());
  }
}

} // namespace

SweepPlan computeSweepPlan(const SweepPlanInputs& in, const SweepPlanSettings& s) {
  DemodulatorFilter filter;
  std::array<double, maxFilterOrder> maxBandwidthByOrder{};
  for (size_t k = 1; k <= maxFilterOrder; ++k) {
    filter.setOrder(k);
    maxBandwidthByOrder[k - 1] = filter.tcToBwNEBW(s.minTimeConstant);
    if (s.bandwidthControl == 2) {
      maxBandwidthByOrder[k - 1] = std::min(maxBandwidthByOrder[k - 1], s.maxBandwidth);
    }
  }

  SweepPlan plan;
  plan.grid = planGrid(s);
  plan.logAutoBandwidth = s.logarithmic && s.bandwidthControl == 2;
  const double ratio = omegaRatio(s);
  plan.pointOverhead = pointOverhead(in, s);

  const HwTimeConstant hardware(in.timeConstantFamily);
  filter.setOrder(s.effectiveOrder);
  const auto& grid = plan.grid;
  for (size_t i = 0; i < grid.size(); ++i) {
    bool sinc = in.sincRequested && s.fastMode;
    const double f = in.harmonicFound ? static_cast<double>(in.minHarmonic) * grid[i] : grid[i];
    double bw = s.bandwidth;
    if (s.fastMode && s.bandwidthControl == 2) {
      const double omegaBound = filter.bw3dBToBwNEBW(filter.factor3dB() * ratio * f);
      if (s.sincFilter && f < 50.0) {
        bw = f;
        sinc = true;
      } else if (s.bandwidthOverlap) {
        bw = omegaBound;
      } else {
        // Without overlap the bandwidth is also held to half the distance from the previous point;
        // the first point has none and uses the distance to the second. Grid values 10 and 14 with
        // minHarmonic 1 allow at most 2.
        const double step = i == 0 ? grid[1] - grid[0] : grid[i] - grid[i - 1];
        bw = std::min(omegaBound, 0.5 * step * static_cast<double>(in.minHarmonic));
      }
    } else if (s.fastMode && s.bandwidthControl == 1) {
      if (s.sincFilter && f != 0.0 && s.bandwidth > filter.bw3dBToBwNEBW(filter.factor3dB() * ratio * f)) {
        sinc = true;
      }
    }
    bw = std::min(maxBandwidthByOrder.at(s.effectiveOrder - 1), bw);
    // The trip through the hardware code replaces the wanted time constant by the one that code
    // stands for. The stored bandwidth is computed back from it, so the two lists agree.
    const double tc = hardware.codeToTc(hardware.tcToCode(filter.bwNEBWToTc(bw)));
    plan.bandwidths.push_back(filter.tcToBwNEBW(tc));
    plan.timeConstants.push_back(tc);

    const double period = f == 0.0 ? 0.0 : 1.0 / f;
    const double averagingTimeConstant = in.anyDemodInUse ? std::max(tc, sinc ? period : in.sincPeriod) : 0.0;
    plan.averagingTimeConstants.push_back(averagingTimeConstant);

    const double boxcarWait =
        in.boxcarControlled ? 2.0 * static_cast<double>(in.controlledBoxcarPeriods) * period : 0.0;
    double settling = std::max({boxcarWait, in.boxcarSettlingTime, s.settlingTime});
    if (in.anyDemodInUse) {
      settling = std::max(settling, in.settlingFactor * tc + 2.0 * (sinc ? period : in.sincPeriod));
    }
    plan.settlingTimes.push_back(settling);
    plan.sincFlags.push_back(sinc ? 1 : 0);
    plan.estimatedSweepTime += settling + averagingTimeConstant * s.averagingTc;
  }

  applyScanMode(plan, s.scanMode);
  plan.sweepOrder = buildSweepOrder(s.scanMode, plan.grid.size());
  // Added after the scan mode, so the overhead is not part of the sum that scan mode 2 doubles.
  plan.estimatedSweepTime += static_cast<double>(plan.grid.size()) * plan.pointOverhead;
  return plan;
}

std::vector<uint64_t> buildSweepOrder(uint64_t scanMode, uint64_t pointCount) {
  std::vector<uint64_t> order;
  order.reserve(pointCount);
  if (scanMode != 1) {
    for (uint64_t i = 0; i < pointCount; ++i) {
      order.push_back(i);
    }
    return order;
  }
  // Coarse to fine: the indices with the most low bits set first.
  std::vector<bool> visited(pointCount, false);
  // The mask is a run of low one bits that loses one bit whenever no unvisited index matches. For
  // 5 points it starts at 7, which matches nothing; 3 yields index 3, 1 yields index 1, and 0
  // yields 0, 2, 4, so the order is 3, 1, 0, 2, 4. Mask 0 matches every index, which guarantees
  // that the loop ends.
  uint64_t mask = std::numeric_limits<uint64_t>::max();
  while ((mask >> 1) > pointCount) {
    mask >>= 1;
  }
  uint64_t start = 0;
  while (order.size() < pointCount) {
    bool found = false;
    for (uint64_t i = start; i < pointCount; ++i) {
      if (!visited[i] && (i & mask) == mask) {
        order.push_back(i);
        visited[i] = true;
        start = i;
        found = true;
        break;
      }
    }
    if (!found) {
      mask >>= 1;
      start = 0;
    }
  }
  return order;
}

} // namespace impl
} // namespace vextro
