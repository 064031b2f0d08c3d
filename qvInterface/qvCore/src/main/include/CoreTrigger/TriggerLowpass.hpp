#pragma once
// The second-order Butterworth low-pass through which the analog, pulse and
// tracking triggers pass their signal. Its coefficients follow the measured
// sample interval and the bandwidth setting, which it reads at every sample.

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
  /// unchanged bandwidth, with intervals within tolerance. Writes their
  /// outputs and returns how many it took; the next sample needs filter().
  size_t filterSettled(const uint64_t* timestamps, const double* values, double* outputs, size_t count);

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

private:
  void computeCoefficients(double bandwidthHz);
  void shiftHistory(double x, double y);
};

} // namespace vextro
