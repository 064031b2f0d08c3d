#pragma once
// The plan of one sweep, worked out before its first point: the grid value
// of every point, the demodulator bandwidth and hardware time constant it
// is measured with, the wait after setting it, its sinc filter state and
// averaging time constant, the order in which the points are measured, and
// an estimate of the sweep's duration. Pure computation: no device access.

#include "DeviceFamily.hpp"

#include <cstdint>
#include <vector>

namespace vextro {
namespace impl {

/// What sweep preparation has read from the devices for the plan.
struct SweepPlanInputs {
  /// Time constants a filter needs to settle to the requested inaccuracy.
  double settlingFactor = 0.0;
  /// A demodulator is subscribed or serves a subscribed impedance channel.
  bool anyDemodInUse = false;
  /// Smallest sample rate of those demodulators, Hz.
  double minDemodRate = 1e6;
  uint64_t minHarmonic = 4294967295u;
  bool harmonicFound = false;
  /// A demodulator in use had its sinc filter on.
  bool sincRequested = false;
  /// Longest 1/(harmonic x frequency) of the subscribed demodulators with
  /// sinc filter (slow mode), s.
  double sincPeriod = 0.0;
  /// Longest wait of the boxcars that do not follow the swept oscillator, s.
  double boxcarSettlingTime = 0.0;
  /// A subscribed boxcar follows the swept oscillator, with that many periods.
  bool boxcarControlled = false;
  uint64_t controlledBoxcarPeriods = 0;
  /// The family whose hardware time constants the plan uses.
  DeviceFamily_enum timeConstantFamily = DEVICE_FAMILY_PELLAS;
};

/// The module settings the plan reads.
struct SweepPlanSettings {
  double start = 1000.0;
  double stop = 1000000.0;
  uint64_t sampleCount = 100;
  bool logarithmic = false;
  /// 0 sequential, 1 binary, 2 bidirectional, 3 reverse.
  uint64_t scanMode = 0;
  double bandwidth = 100.0;
  double maxBandwidth = 1250000.0;
  bool bandwidthOverlap = false;
  double omegaSuppression = 60.0;
  double averagingTc = 5.0;
  uint64_t averagingSamples = 1;
  /// 0 manual, 1 fixed, 2 automatic.
  int32_t bandwidthControl = 2;
  bool sincFilter = false;
  double settlingTime = 0.0;
  double minTimeConstant = 0.0;
  uint64_t effectiveOrder = 4;
  bool fastMode = false;
};

struct SweepPlan {
  /// One entry per point (2 x sampleCount for the bidirectional scan).
  std::vector<double> grid;
  std::vector<double> bandwidths;
  std::vector<double> timeConstants;
  std::vector<double> settlingTimes;
  std::vector<uint8_t> sincFlags;
  std::vector<double> averagingTimeConstants;
  /// The point indices in the order of measurement.
  std::vector<uint64_t> sweepOrder;
  bool logAutoBandwidth = false;
  /// Fixed time per point, s.
  double pointOverhead = 0.0;
  double estimatedSweepTime = 0.0;
};

/// The plan for `settings`, which must have start < stop and at least two
/// points. An effective order outside 1 to 8 fails with the demodulator
/// filter's QVAPIException or std::out_of_range; an unknown family with
/// HwTimeConstant's QVAPIException.
SweepPlan computeSweepPlan(const SweepPlanInputs& inputs, const SweepPlanSettings& settings);

/// The order of measurement of `pointCount` points: 0 ... n-1, or for the
/// binary scan (1) coarse to fine, e.g. 3, 1, 0, 2, 4 for five points.
std::vector<uint64_t> buildSweepOrder(uint64_t scanMode, uint64_t pointCount);

} // namespace impl
} // namespace vextro
