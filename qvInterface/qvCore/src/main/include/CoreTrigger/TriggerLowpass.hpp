#pragma once
// The second-order Butterworth low-pass through which the analog, pulse and
// tracking triggers pass their signal. Its coefficients follow the measured
// sample interval and the bandwidth setting, which it reads at every sample
// (once for a run of settled samples).

#include <cstddef>
#include <cstdint>

namespace vextro {

struct TriggerFilterState {
  /// Sample rate over twice the bandwidth, truncated.
  uint64_t ratio = 0;
  double b0 = 0.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double a0 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
  double x1 = 0.0;
  double x2 = 0.0;
  /// y1 is the filter output.
  double y1 = 0.0;
  double y2 = 0.0;
};

class TriggerLowpass {
public:
  /// `timeBase` in seconds per tick; `bandwidth` (Hz) must outlive the filter.
  TriggerLowpass(double timeBase, const double& bandwidth);

  /// Feeds one sample; returns whether the output (`filterState.y1`) is
  /// valid. The filter settles again after a change of the bandwidth or of
  /// the sample interval by `intervalTolerance` ticks or more; a bandwidth of
  /// 0 or less passes the sample through, valid at once. A bandwidth of 0.8
  /// of the Nyquist frequency or more is clamped there with a logged warning.
  bool filter(uint64_t timestamp, double value);

  /// Feeds samples as filter() would for as long as each is valid without
  /// a change of the filter's settings: settled (or passing through) at an
  /// unchanged bandwidth, with intervals within tolerance. Sample i is
  /// `read.timestamp(i)`, `read.value(i)`, and `read.prefetch(i)` asks
  /// for it ahead of its use (it may lie past the end); stores what it takes in
  /// `timestamps`, `values` and their outputs, and returns how many it
  /// took; the next sample needs filter().
  template <class Read>
  size_t filterSettled(const Read& read, size_t count, uint64_t* timestamps, double* values, double* outputs);

  double output() const { return filterState.y1; }

  /// `outputCounter` after one more sample.
  static uint64_t nextOutputCount(uint64_t counter, uint64_t decimation) {
    return counter + 1 >= decimation ? 0 : counter + 1;
  }
  /// `outputCounter` after `samples` (1 or more) more samples.
  static uint64_t advanceOutputCount(uint64_t counter, uint64_t decimation, uint64_t samples) {
    // After the first sample the counter stands below the decimation.
    const uint64_t first = nextOutputCount(counter, decimation);
    return decimation <= 1 ? 0 : (first + (samples - 1) % decimation) % decimation;
  }

  double timeBase;
  /// The sample count at which the coefficients are computed.
  uint64_t settleSamples = 3;
  /// The output is valid once `sampleCount` exceeds it.
  uint64_t settleLimit = 3;
  uint64_t sampleCount = 0;
  uint64_t lastTimestamp = 0;
  int64_t lastInterval = 1;
  int64_t intervalTolerance = 16;
  double lastBandwidth = 0.0;
  /// `outputCounter` runs from 0 to `decimation` - 1; the trigger records the
  /// output when it is 0.
  uint64_t decimation = 1;
  uint64_t outputCounter = 0;
  TriggerFilterState filterState;
  const double& bandwidth;

  /// The distance of two intervals; unsigned subtraction gives that of any
  /// two int64 values without overflow.
  static uint64_t intervalDistance(int64_t a, int64_t b) {
    return a >= b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                  : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
  }
  /// One step of the biquad; the settled run and the sample-wise filter
  /// share it so that both round alike.
  static double biquad(const TriggerFilterState& s, double x, double x1, double x2, double y1, double y2) {
    return s.b0 * x + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
  }

private:
  void computeCoefficients(double bandwidthHz);
  void shiftHistory(double x, double y);
};

template <class Read>
size_t TriggerLowpass::filterSettled(const Read& read, size_t count, uint64_t* timestamps, double* values,
                                     double* outputs) {
  if (count == 0) {
    return 0;
  }
  const double bandwidthHz = bandwidth;
  if (bandwidthHz <= 0.0) {
    for (size_t i = 0; i < count; ++i) {
      timestamps[i] = read.timestamp(i);
      values[i] = read.value(i);
      outputs[i] = values[i];
    }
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
  // A copy, so that the history stays in registers across the run; reading
  // the records in the same loop lets their loads overlap the recursion.
  const TriggerFilterState s = filterState;
  double x1 = s.x1, x2 = s.x2, y1 = s.y1, y2 = s.y2;
  uint64_t last = lastTimestamp;
  const int64_t interval = lastInterval;
  const auto tolerance = static_cast<uint64_t>(intervalTolerance);
  const auto within = [&](uint64_t from, uint64_t to) {
    return intervalDistance(interval, static_cast<int64_t>(to - from)) < tolerance;
  };
  constexpr size_t prefetchDistance = 24;
  size_t i = 0;
  // Two samples a step, the history rotating through locals instead of
  // moving, keeps the recursion to its multiply and two subtractions.
  for (; i + 2 <= count; i += 2) {
    // A record holds up to ten times the bytes of its value (80 for an
    // impedance sample): asking for records ahead keeps the loop off
    // memory latency.
    read.prefetch(i + prefetchDistance);
    read.prefetch(i + prefetchDistance + 1);
    const uint64_t ta = read.timestamp(i);
    const uint64_t tb = read.timestamp(i + 1);
    if (!within(last, ta) || !within(ta, tb)) {
      break;
    }
    const double xa = read.value(i);
    const double xb = read.value(i + 1);
    const double ya = biquad(s, xa, x1, x2, y1, y2);
    const double yb = biquad(s, xb, xa, x1, ya, y1);
    timestamps[i] = ta;
    timestamps[i + 1] = tb;
    values[i] = xa;
    values[i + 1] = xb;
    outputs[i] = ya;
    outputs[i + 1] = yb;
    last = tb;
    x2 = xa;
    x1 = xb;
    y2 = ya;
    y1 = yb;
  }
  // The last sample, or the first of a pair that ended the run.
  for (; i < count && within(last, read.timestamp(i)); ++i) {
    last = read.timestamp(i);
    timestamps[i] = last;
    values[i] = read.value(i);
    outputs[i] = biquad(s, values[i], x1, x2, y1, y2);
    x2 = x1;
    x1 = values[i];
    y2 = y1;
    y1 = outputs[i];
  }
  if (i == 0) {
    return 0;
  }
  filterState.x1 = x1;
  filterState.x2 = x2;
  filterState.y1 = y1;
  filterState.y2 = y2;
  lastTimestamp = last;
  outputCounter = advanceOutputCount(outputCounter, decimation, i);
  return i;
}

} // namespace vextro
