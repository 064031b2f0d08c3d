/*
 * Smooths a trigger's signal with a second-order lowpass designed from the measured sample
 * interval. filter() takes samples in time order and returns whether its output has settled; a
 * changed bandwidth or interval restarts the settling through sampleCount. After settleSamples
 * steady samples it calls computeCoefficients(), which also sets the decimation and how long to
 * wait before the output counts as valid.
 */
#include "CoreTrigger/TriggerLowpass.hpp"

#include "Logger.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vextro {

namespace {

// Sample rates far above the bandwidth give quotients beyond 64 bits.
uint64_t truncatedCount(double quotient) {
  // Converting a double of 2^64 or more to uint64_t is undefined, so such quotients are capped
  // first.
  constexpr double limit = 18446744073709551616.0; // 2^64
  return quotient >= limit ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(quotient);
}

} // namespace

TriggerLowpass::TriggerLowpass(double timeBase, const double& bandwidth)
    : timeBase(timeBase), bandwidth(bandwidth) {}

void TriggerLowpass::shiftHistory(double x, double y) {
  filterState.x2 = filterState.x1;
  filterState.x1 = x;
  filterState.y2 = filterState.y1;
  filterState.y1 = y;
}

void TriggerLowpass::computeCoefficients(double bandwidthHz) {
  TriggerFilterState& s = filterState;
  // Bandwidth relative to the Nyquist frequency of the sample rate.
  const double o = timeBase * (2.0 * static_cast<double>(lastInterval) * bandwidthHz);
  if (o >= 0.8) {
    QV_LOG(warning) << "Bandwidth should be smaller than the 0.8 * Nyquist frequency to avoid "
                       "instabilities.Will clamp the value.";
    s.b0 = 0.6389455251590224;
    s.b1 = 1.2778910503180447;
    s.b2 = 0.6389455251590224;
    s.a0 = 1.0;
    s.a1 = 1.142980502539901;
    s.a2 = 0.41280159809618855;
    s.ratio = 1;
    decimation = 1;
  } else if (o > 0.0) {
    // For o = 0.1 the ratio is 10 and the decimation 0.25 / 0.1, truncated to 2; for o above 0.25
    // it would be 0, hence the minimum of 1.
    s.ratio = truncatedCount(1.0 / o);
    const double c = 1.0 / std::tan(M_PI * o / 2.0);
    const double e = 1.0 + M_SQRT2 * c + c * c;
    s.b0 = 1.0 / e;
    s.b1 = 2.0 / e;
    s.b2 = 1.0 / e;
    s.a0 = 1.0;
    s.a1 = 2.0 * (1.0 - c * c) / e;
    s.a2 = (1.0 - M_SQRT2 * c + c * c) / e;
    decimation = std::max<uint64_t>(truncatedCount(0.25 / o), 1);
  } else {
    // A zero (or backwards) interval gives no rate to design for.
    decimation = 1;
  }
  settleLimit = std::max({s.ratio, uint64_t{5}, settleSamples});
}

bool TriggerLowpass::filter(uint64_t timestamp, double value) {
  // The counter can stand beyond a decimation that just became smaller.
  outputCounter = nextOutputCount(outputCounter, decimation);
  const double bandwidthHz = bandwidth;
  // Without a bandwidth the value passes through unfiltered and valid; clearing the count makes a
  // later bandwidth settle anew.
  if (bandwidthHz <= 0.0) {
    sampleCount = 0;
    shiftHistory(value, value);
    return true;
  }
  if (!(bandwidthHz == lastBandwidth)) {
    sampleCount = 0;
    lastBandwidth = bandwidthHz;
  }
  const auto interval = static_cast<int64_t>(timestamp - lastTimestamp);
  lastTimestamp = timestamp;
  // The comparison is with the interval last adopted, not the previous one, so jitter within the
  // tolerance does not restart the filter.
  if (intervalDistance(lastInterval, interval) >= static_cast<uint64_t>(intervalTolerance)) {
    lastInterval = interval;
    sampleCount = 0;
    return false;
  }
  if (sampleCount == settleSamples) {
    computeCoefficients(bandwidthHz);
    shiftHistory(value, value);
    ++sampleCount;
    return false;
  }
  // The count stops at settleLimit + 1, beyond settleSamples, so the coefficients are computed
  // once per restart.
  const bool valid = sampleCount > settleLimit;
  if (!valid) {
    ++sampleCount;
  }
  const TriggerFilterState& s = filterState;
  shiftHistory(value, biquad(s, value, s.x1, s.x2, s.y1, s.y2));
  return valid;
}

} // namespace vextro
