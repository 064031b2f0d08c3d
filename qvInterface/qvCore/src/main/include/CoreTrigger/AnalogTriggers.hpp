#pragma once
// The analog kinds: triggers that decide on level crossings with hysteresis.
// Each passes its signal through a TriggerLowpass first: the edge and pulse
// triggers decide on the filtered value, the tracking triggers on the raw
// value minus the filter output (a baseline that follows slow drifts).
//
//   qvAnalogTrigger<T>        T = double, long, qvDemodSample, qvAuxInSample,
//                             CoreImpedanceSample, qvScopeWave, qvPwaWave
//   qvPulseTrigger<T>         T = qvDemodSample, qvAuxInSample, CoreImpedanceSample
//   qvTrackingEdgeTrigger<T>  as qvPulseTrigger
//   qvTrackingPulseTrigger<T> as qvPulseTrigger
//
// The signal of a record is selected by the settings' `source`; double and
// long events (value types 1 and 2 untimed, 32 and 33 with timestamps) are
// their own signal. Scope records are decided on unfiltered, sample by
// sample, and only the first record of an event; periodic-waveform records
// never fire. Accepted trigger events are queued while the queue holds fewer
// than the maximum, and evaluation goes on, so that the filter keeps up.

#include "CoreTrigger/TriggerLowpass.hpp"
#include "CoreTrigger/qvTrigger.hpp"

#include <cstddef>
#include <cstdint>

namespace vextro {

/// Where the decided signal stands against the hysteresis band around the
/// level, and the previous sample.
struct LevelCrossing {
  bool hasPrevious = false;
  double previousDifference = 0.0;
  double previousValue = 0.0;
  uint64_t previousTimestamp = 0;
  /// Start of the pulse that a pulse trigger measures.
  uint64_t pulseStart = 0;
  /// A side of the band is known and a crossing out of it may fire.
  bool armed = false;
  /// The signal was last seen on the upper side.
  bool upperSide = false;

  /// Decides one sample, `difference` being its distance from the level and
  /// `value` what is remembered as the previous value. An edge trigger fires
  /// on a crossing of the level in the direction of the settings' edge bits
  /// after the signal has been beyond the band on the other side; a pulse
  /// trigger fires on the crossing that ends a pulse (upward for a negative
  /// pulse, downward for a positive one) whose width lies in the settings'
  /// window. Returns whether `trigger` accepted the condition; its last
  /// trigger timestamp is then the crossing time, interpolated between the
  /// two samples when `interpolate` is set.
  bool decide(qvTrigger& trigger, bool pulse, bool interpolate, uint64_t timestamp, double difference,
              double value);

  /// Takes the samples from the first on that decide() would only remember
  /// as the previous sample (armed, and not moving to the other side of the
  /// level) and returns how many; the next one needs decide().
  size_t passQuiet(const double* differences, const double* values, const uint64_t* timestamps, size_t count);
};

template <class T> class qvAnalogTrigger : public qvTrigger {
public:
  qvAnalogTrigger(double timeBase, TriggerSettings& settings);
  void evaluate(const QVEvent& event, TriggerQueue& queue, uint64_t maximum, uint64_t timestamp) override;
  /// The edge decision for one value, unfiltered, after the pre-trigger
  /// wait; returns whether a trigger event was accepted.
  bool checkEdge(uint64_t timestamp, double value);

  LevelCrossing crossing;
  TriggerLowpass lowpass;
  /// Report interpolated crossing times; off in the exact grid mode (4).
  bool interpolate;
};

template <class T> class qvPulseTrigger : public qvTrigger {
public:
  qvPulseTrigger(double timeBase, TriggerSettings& settings);
  void evaluate(const QVEvent& event, TriggerQueue& queue, uint64_t maximum, uint64_t timestamp) override;

  LevelCrossing crossing;
  TriggerLowpass lowpass;
  bool interpolate;
};

template <class T> class qvTrackingEdgeTrigger : public qvTrigger {
public:
  qvTrackingEdgeTrigger(double timeBase, TriggerSettings& settings);
  void evaluate(const QVEvent& event, TriggerQueue& queue, uint64_t maximum, uint64_t timestamp) override;

  LevelCrossing crossing;
  TriggerLowpass lowpass;
  bool interpolate;
};

template <class T> class qvTrackingPulseTrigger : public qvTrigger {
public:
  qvTrackingPulseTrigger(double timeBase, TriggerSettings& settings);
  void evaluate(const QVEvent& event, TriggerQueue& queue, uint64_t maximum, uint64_t timestamp) override;

  LevelCrossing crossing;
  TriggerLowpass lowpass;
  bool interpolate;
};

} // namespace vextro
