#pragma once
// The discrete kinds: triggers that compare each record with the previous
// one.
//
//   qvHWTrigger<T>          T = qvDemodSample, CoreImpedanceSample, CoreCounterSample,
//                           CoreTriggerSample: the trigger field, masked with
//                           `hwTriggerMask`, reaches the whole mask (rising) or
//                           leaves it (falling)
//   qvDigitalTrigger<T>     T = qvDemodSample, qvDioSample (dio field),
//                           CoreImpedanceSample (flags field): the word under
//                           `bitMask` reaches `bits` (rising) or leaves it (falling)
//   qvEventCountTrigger<T>  T = CoreCounterSample: every record (mode 1) or every
//                           increase of the counter (mode 2)
//   qvChangeTrigger<T>      T = double, long: the value increases (rising) or
//                           decreases (falling)
//
// The first record after creation never fires (but an event-count trigger
// in mode 1 does). While the settings ask for level finding, every record
// only reports a level found. Evaluation of an event stops once an accepted
// trigger event leaves the queue full.

#include "CoreTrigger/qvTrigger.hpp"

#include <cstdint>

namespace vextro {

template <class T> class qvHWTrigger : public qvTrigger {
public:
  qvHWTrigger(double timeBase, TriggerSettings& settings);
  void evaluate(const QVEvent& event, TriggerQueue& queue, uint64_t maximum, uint64_t timestamp) override;

  bool hasPrevious = false;
  /// The masked trigger word of the previous record.
  uint32_t previousWord = 0;
  uint64_t previousTimestamp = 0;
};

template <class T> class qvDigitalTrigger : public qvTrigger {
public:
  qvDigitalTrigger(double timeBase, TriggerSettings& settings);
  void evaluate(const QVEvent& event, TriggerQueue& queue, uint64_t maximum, uint64_t timestamp) override;

  bool hasPrevious = false;
  /// The unmasked bit word of the previous record.
  uint32_t previousWord = 0;
  uint64_t previousTimestamp = 0;
};

template <class T> class qvEventCountTrigger : public qvTrigger {
public:
  qvEventCountTrigger(double timeBase, TriggerSettings& settings);
  void evaluate(const QVEvent& event, TriggerQueue& queue, uint64_t maximum, uint64_t timestamp) override;

  bool hasPrevious = false;
  /// The counter of the previous record.
  uint32_t previousWord = 0;
  uint64_t previousTimestamp = 0;
};

template <class T> class qvChangeTrigger : public qvTrigger {
public:
  qvChangeTrigger(double timeBase, TriggerSettings& settings);
  void evaluate(const QVEvent& event, TriggerQueue& queue, uint64_t maximum, uint64_t timestamp) override;

  bool hasPrevious = false;
  double previousValue = 0.0;
  uint64_t previousTimestamp = 0;
};

} // namespace vextro
