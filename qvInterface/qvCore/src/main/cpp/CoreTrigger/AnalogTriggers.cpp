#include "CoreTrigger/AnalogTriggers.hpp"

#include "CoreNode/qvPwaWave.hpp"
#include "CoreNode/qvScopeWave.hpp"
#include "EventRecords.hpp"
#include "NumericConversion.hpp"
#include "ScopeWaveRecords.hpp"

#include <algorithm>
#include <vector>

namespace vextro {

namespace {

using namespace trigger_records;

/// The decision of the analog kinds on one sample: edge or pulse, on the
/// filter output or (tracking) on the raw value minus it. `index` is the
/// sample's record in the event.
template <class T, bool Pulse, bool Tracking, class Trigger>
void decideSample(Trigger& trigger, const QVEvent& event, size_t index, uint64_t t, double raw,
                  TriggerQueue& queue, uint64_t maximum) {
  const TriggerSettings& settings = trigger.settings;
  if (!trigger.lowpass.filter(t, raw)) {
    return;
  }
  const double filtered = trigger.lowpass.output();
  if (trigger.lowpass.outputCounter == 0) {
    trigger.lowpassSamples.push_back(CoreDouble{t, filtered});
  }
  if (settings.findLevel) {
    trigger.measureLevel(t, Tracking ? raw - filtered : filtered);
    return;
  }
  if (trigger.waitingForPreTrigger(t)) {
    return;
  }
  const double difference = Tracking ? raw - settings.level - filtered : filtered - settings.level;
  if (trigger.crossing.decide(trigger, Pulse, trigger.interpolate, t, difference,
                              Tracking ? raw : filtered)) {
    trigger.queueTrigger(queue, maximum, triggerWordAt<T>(event, index));
  }
}

/// The samples of a run of settled samples: timestamps, values, filter
/// outputs and their differences from the level.
struct SettledRun {
  static constexpr size_t capacity = 512;
  // Arrays exactly 4 KiB apart make the loads of one alias the stores to
  // another at the same index (4K aliasing): a false dependency per sample.
  static constexpr size_t padding = 8;
  uint64_t timestamps[capacity + padding];
  double raw[capacity + padding];
  double filtered[capacity + padding];
  double differences[capacity];
};

/// decideSample over up to `count` samples of `read` (the first being the
/// event's record `first`), as long as the filter stays settled and neither
/// level finding nor a pre-trigger wait needs a look at every sample: the
/// filter runs over them first, then the crossing detection, which decides
/// only where the signal moves across the level. Returns how many samples
/// it took.
template <class T, bool Pulse, bool Tracking, class Trigger, class Read>
size_t decideSettledRun(Trigger& trigger, const QVEvent& event, const Read& read, size_t first, size_t count,
                        SettledRun& run, TriggerQueue& queue, uint64_t maximum) {
  const TriggerSettings& settings = trigger.settings;
  if (settings.findLevel || trigger.preTriggerPending) {
    return 0;
  }
  TriggerLowpass& lowpass = trigger.lowpass;
  const uint64_t counter = TriggerLowpass::nextOutputCount(lowpass.outputCounter, lowpass.decimation);
  const size_t taken = lowpass.filterSettled(read, std::min(count, SettledRun::capacity), run.timestamps,
                                             run.raw, run.filtered);
  // The counter comes to 0 every decimation-th sample; one resize for the
  // run instead of a push per recorded sample.
  const uint64_t step = std::max<uint64_t>(lowpass.decimation, 1);
  const size_t firstRecorded = counter == 0 ? 0 : step - counter;
  if (firstRecorded < taken) {
    std::vector<CoreDouble>& samples = trigger.lowpassSamples;
    size_t j = samples.size();
    samples.resize(j + (taken - firstRecorded - 1) / step + 1);
    for (size_t i = firstRecorded; i < taken; i += step) {
      samples[j++] = CoreDouble{run.timestamps[i], run.filtered[i]};
    }
  }
  const double level = settings.level;
  for (size_t i = 0; i < taken; ++i) {
    run.differences[i] = Tracking ? run.raw[i] - level - run.filtered[i] : run.filtered[i] - level;
  }
  const double* remembered = Tracking ? run.raw : run.filtered;
  for (size_t i = 0; i < taken; ++i) {
    i += trigger.crossing.passQuiet(run.differences + i, remembered + i, run.timestamps + i, taken - i);
    if (i < taken && trigger.crossing.decide(trigger, Pulse, trigger.interpolate, run.timestamps[i],
                                             run.differences[i], remembered[i])) {
      trigger.queueTrigger(queue, maximum, triggerWordAt<T>(event, first + i));
    }
  }
  return taken;
}

/// The analog kinds on filtered records, runs of settled samples at a time.
template <class T, bool Pulse, bool Tracking, class Trigger>
void evaluateFiltered(Trigger& trigger, const QVEvent& event, TriggerQueue& queue, uint64_t maximum,
                      uint64_t timestamp) {
  SettledRun run;
  withSignalReader<T>(event, trigger.settings.source, timestamp, [&](const auto& read) {
    for (size_t k = 0; k < event.count; ++k) {
      k += decideSettledRun<T, Pulse, Tracking>(trigger, event, read.from(k), k, event.count - k, run, queue,
                                                maximum);
      if (k < event.count) {
        decideSample<T, Pulse, Tracking>(trigger, event, k, read.timestamp(k), read.value(k), queue, maximum);
      }
    }
  });
}

/// Sample j of the first enabled channel, in the record's own sample type.
template <class S>
void scanSamples(qvAnalogTrigger<qvScopeWave>& trigger, const qvScopeWave& wave, const S* samples,
                 TriggerQueue& queue, uint64_t maximum) {
  const size_t stride = (wave.sampleformat & 4) != 0 ? std::max<size_t>(wave.enabledchannels, 1) : 1;
  const size_t count = std::min<size_t>(wave.samplecount, wave.viewLength / stride);
  const auto ticksPerSample = static_cast<uint64_t>(truncateToInteger(wave.dt / trigger.timeBase));
  for (size_t j = 0; j < count; ++j) {
    const uint64_t t = wave.firstsampletimestamp + j * ticksPerSample;
    const auto value = static_cast<double>(samples[j * stride]);
    if (trigger.settings.findLevel) {
      trigger.measureLevel(t, value);
    } else if (trigger.checkEdge(t, value) && trigger.queueTrigger(queue, maximum, 0)) {
      return;
    }
  }
}

void scanWave(qvAnalogTrigger<qvScopeWave>& trigger, const qvScopeWave& wave, TriggerQueue& queue,
              uint64_t maximum) {
  if (wave.view16 != nullptr) {
    scanSamples(trigger, wave, wave.view16, queue, maximum);
  } else if (wave.view32 != nullptr) {
    scanSamples(trigger, wave, wave.view32, queue, maximum);
  } else if (wave.viewFloat != nullptr) {
    scanSamples(trigger, wave, wave.viewFloat, queue, maximum);
  }
}

/// The first scope record of the event, viewed in place.
void evaluateScope(qvAnalogTrigger<qvScopeWave>& trigger, const QVEvent& event, TriggerQueue& queue,
                   uint64_t maximum) {
  if (event.count == 0) {
    return;
  }
  // The payload is 16-byte aligned, as the records need.
  const uint8_t* bytes = eventBytes(event);
  const size_t length = eventLength(event);
  switch (event.valueType) {
  case VT_SCOPE_WAVE_OLD:
    scanWave(trigger, qvScopeWave(*reinterpret_cast<const ScopeWaveOldRecord*>(bytes), length, false), queue,
             maximum);
    break;
  case VT_SCOPE_WAVE:
    scanWave(trigger,
             qvScopeWave(*reinterpret_cast<const ScopeWaveRecord*>(bytes), length, false, trigger.timeBase),
             queue, maximum);
    break;
  case VT_SCOPE_WAVE_EX:
    scanWave(trigger,
             qvScopeWave(*reinterpret_cast<const QVScopeWaveEx*>(bytes), length, false, trigger.timeBase),
             queue, maximum);
    break;
  default:
    break;
  }
}

} // namespace

template <class T>
qvAnalogTrigger<T>::qvAnalogTrigger(double timeBase, TriggerSettings& settings)
    : qvTrigger(timeBase, settings), lowpass(timeBase, settings.bandwidth),
      interpolate(settings.gridMode != 4) {}

template <class T>
void qvAnalogTrigger<T>::evaluate(const QVEvent& event, TriggerQueue& queue, uint64_t maximum,
                                  uint64_t timestamp) {
  if constexpr (std::is_same<T, qvScopeWave>::value) {
    evaluateScope(*this, event, queue, maximum);
  } else if constexpr (!std::is_same<T, qvPwaWave>::value) {
    // Periodic-waveform records hold no value to decide on.
    evaluateFiltered<T, false, false>(*this, event, queue, maximum, timestamp);
  }
}

template <class T> bool qvAnalogTrigger<T>::checkEdge(uint64_t timestamp, double value) {
  if (waitingForPreTrigger(timestamp)) {
    return false;
  }
  return crossing.decide(*this, false, interpolate, timestamp, value - settings.level, value);
}

template <class T>
qvPulseTrigger<T>::qvPulseTrigger(double timeBase, TriggerSettings& settings)
    : qvTrigger(timeBase, settings), lowpass(timeBase, settings.bandwidth),
      interpolate(settings.gridMode != 4) {}

template <class T>
void qvPulseTrigger<T>::evaluate(const QVEvent& event, TriggerQueue& queue, uint64_t maximum,
                                 uint64_t timestamp) {
  evaluateFiltered<T, true, false>(*this, event, queue, maximum, timestamp);
}

template <class T>
qvTrackingEdgeTrigger<T>::qvTrackingEdgeTrigger(double timeBase, TriggerSettings& settings)
    : qvTrigger(timeBase, settings), lowpass(timeBase, settings.bandwidth),
      interpolate(settings.gridMode != 4) {}

template <class T>
void qvTrackingEdgeTrigger<T>::evaluate(const QVEvent& event, TriggerQueue& queue, uint64_t maximum,
                                        uint64_t timestamp) {
  evaluateFiltered<T, false, true>(*this, event, queue, maximum, timestamp);
}

template <class T>
qvTrackingPulseTrigger<T>::qvTrackingPulseTrigger(double timeBase, TriggerSettings& settings)
    : qvTrigger(timeBase, settings), lowpass(timeBase, settings.bandwidth),
      interpolate(settings.gridMode != 4) {}

template <class T>
void qvTrackingPulseTrigger<T>::evaluate(const QVEvent& event, TriggerQueue& queue, uint64_t maximum,
                                         uint64_t timestamp) {
  evaluateFiltered<T, true, true>(*this, event, queue, maximum, timestamp);
}

template class qvAnalogTrigger<double>;
template class qvAnalogTrigger<long>;
template class qvAnalogTrigger<qvDemodSample>;
template class qvAnalogTrigger<qvAuxInSample>;
template class qvAnalogTrigger<CoreImpedanceSample>;
template class qvAnalogTrigger<qvScopeWave>;
template class qvAnalogTrigger<qvPwaWave>;

template class qvPulseTrigger<qvDemodSample>;
template class qvPulseTrigger<qvAuxInSample>;
template class qvPulseTrigger<CoreImpedanceSample>;

template class qvTrackingEdgeTrigger<qvDemodSample>;
template class qvTrackingEdgeTrigger<qvAuxInSample>;
template class qvTrackingEdgeTrigger<CoreImpedanceSample>;

template class qvTrackingPulseTrigger<qvDemodSample>;
template class qvTrackingPulseTrigger<qvAuxInSample>;
template class qvTrackingPulseTrigger<CoreImpedanceSample>;

} // namespace vextro
