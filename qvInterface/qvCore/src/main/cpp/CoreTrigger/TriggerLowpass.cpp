#include "CoreTrigger/TriggerLowpass.hpp"

#include "Logger.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vextro {

namespace {

// Sample rates far above the bandwidth give quotients beyond 64 bits.
uint64_t truncatedCount(double quotient) {
  constexpr double limit = 18446744073709551616.0; // 2^64
  return quotient >= limit ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(quotient);
}

uint64_t intervalDistance(int64_t a, int64_t b) {
  // Unsigned subtraction gives the distance of any two int64 values without overflow.
  return a >= b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
}

// One step of the biquad; the settled loop and the sample-wise filter share
// it so that both round alike.
double biquad(const TriggerFilterState& s, double x, double x1, double x2, double y1, double y2) {
  return s.b0 * x + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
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
  const bool valid = sampleCount > settleLimit;
  if (!valid) {
    ++sampleCount;
  }
  const TriggerFilterState& s = filterState;
  shiftHistory(value, biquad(s, value, s.x1, s.x2, s.y1, s.y2));
  return valid;
}

size_t TriggerLowpass::filterSettled(const uint64_t* timestamps, const double* values, double* outputs,
                                     size_t count) {
  if (count == 0) {
    return 0;
  }
  const double bandwidthHz = bandwidth;
  if (bandwidthHz <= 0.0) {
    std::copy(values, values + count, outputs);
    outputCounter = advanceOutputCount(outputCounter, decimation, count);
    sampleCount = 0;
    const bool one = count == 1;
    filterState.x2 = one ? filterState.x1 : values[count - 2];
    filterState.y2 = one ? filterState.y1 : values[count - 2];
    filterState.x1 = values[count - 1];
    filterState.y1 = values[count - 1];
    return count;
  }
  if (!(bandwidthHz == lastBandwidth) || sampleCount == settleSamples || sampleCount <= settleLimit) {
    return 0;
  }
  // The run ends before the first interval out of tolerance.
  uint64_t last = lastTimestamp;
  const auto tolerance = static_cast<uint64_t>(intervalTolerance);
  size_t taken = 0;
  while (taken < count &&
         intervalDistance(lastInterval, static_cast<int64_t>(timestamps[taken] - last)) < tolerance) {
    last = timestamps[taken++];
  }
  if (taken == 0) {
    return 0;
  }
  // Two samples a step, the history rotating through locals instead of
  // moving, keeps the recursion to its multiply and two subtractions.
  const TriggerFilterState s = filterState;
  double x1 = s.x1, x2 = s.x2, y1 = s.y1, y2 = s.y2;
  size_t i = 0;
  for (; i + 2 <= taken; i += 2) {
    const double ya = biquad(s, values[i], x1, x2, y1, y2);
    const double yb = biquad(s, values[i + 1], values[i], x1, ya, y1);
    outputs[i] = ya;
    outputs[i + 1] = yb;
    x2 = values[i];
    x1 = values[i + 1];
    y2 = ya;
    y1 = yb;
  }
  if (i < taken) {
    const double y = biquad(s, values[i], x1, x2, y1, y2);
    outputs[i] = y;
    x2 = x1;
    x1 = values[i];
    y2 = y1;
    y1 = y;
  }
  filterState.x1 = x1;
  filterState.x2 = x2;
  filterState.y1 = y1;
  filterState.y2 = y2;
  lastTimestamp = last;
  outputCounter = advanceOutputCount(outputCounter, decimation, taken);
  return taken;
}

} // namespace vextro
