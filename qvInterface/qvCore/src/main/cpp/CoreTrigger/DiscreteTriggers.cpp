/*
 * Decides triggers on records of bits, counters or plain values by comparing each with the one
 * before, without a filter or level crossing. Each evaluate gives evaluateDiscrete two lambdas,
 * one to test a record against the remembered state and one to update that state. The shared loop
 * deals with level finding and the pre-trigger wait first, then tests, remembers and queues. The
 * remembered state lives in the trigger object, so a change between the last record of one event
 * and the first of the next can be seen too.
 */
#include "CoreTrigger/DiscreteTriggers.hpp"

#include "EventRecords.hpp"

namespace vextro {

namespace {

using namespace trigger_records;

/// The records of an event for the discrete kinds: `isCondition(record)`
/// compares with the previous record, `remember(t, record)` keeps this one.
template <class T, class Condition, class Remember>
void evaluateDiscrete(qvTrigger& trigger, const QVEvent& event, TriggerQueue& queue, uint64_t maximum,
                      uint64_t timestamp, Condition isCondition, Remember remember) {
  forEachRecord<T>(event, timestamp, [&](uint64_t t, const auto& record) {
    if (trigger.settings.findLevel) {
      // There is no level to find; this ends the module's request.
      trigger.levelFound = true;
      return true;
    }
    // Records during the wait are skipped before they are remembered, so the first one after it is
    // compared with the last one before it. With words 1 before, 2 during and 1 after the wait, no
    // change is seen.
    if (trigger.waitingForPreTrigger(t)) {
      return true;
    }
    // The test must come before remember: afterwards the record would be compared with itself and
    // no edge could show. Remembering does not depend on the outcome, so a rejected record still
    // becomes the previous one.
    const bool condition = isCondition(record);
    remember(t, record);
    // accept is asked only when the condition holds, and queueTrigger only once accept has agreed.
    // The lambda returns false just when queueTrigger returns true; otherwise the walk goes on.
    return !(condition && trigger.accept(t, t) && trigger.queueTrigger(queue, maximum, triggerWord(record)));
  });
}

/// Whether the edge bits ask for `word` reaching (rising) or leaving (falling) `target`.
bool patternCondition(int64_t edge, bool hasPrevious, uint64_t word, uint64_t previous, uint64_t target) {
  // The first record has nothing to compare with, so a word that already equals the target is no
  // edge.
  if (!hasPrevious) {
    return false;
  }
  // With target 5, going from 1 to 5 reaches it, 5 to 5 is neither, and 5 to 4 leaves it. A step
  // from 1 to 4 is neither, although the word changed.
  const bool reached = word == target && previous != target;
  const bool left = word != target && previous == target;
  return ((edge & TRIGGER_EDGE_RISING) != 0 && reached) || ((edge & TRIGGER_EDGE_FALLING) != 0 && left);
}

// One name for the word the digital trigger tests, whichever record it comes from: impedance
// records supply their flags, the other two their dio bits.
uint32_t bitWord(const qvDemodSample& sample) { return sample.dio; }
uint32_t bitWord(const qvDioSample& sample) { return sample.dio; }
uint32_t bitWord(const CoreImpedanceSample& sample) { return sample.flags; }

} // namespace

template <class T>
qvHWTrigger<T>::qvHWTrigger(double timeBase, TriggerSettings& settings) : qvTrigger(timeBase, settings) {}

template <class T>
void qvHWTrigger<T>::evaluate(const QVEvent& event, TriggerQueue& queue, uint64_t maximum, uint64_t timestamp) {
  // The mask is also the target, so all its bits must be set together. With mask 6, a trigger word
  // going from 2 to 6 is a rising edge and 6 to 4 a falling one. A mask of 0 never fires, as word
  // and target are then both 0.
  const auto mask = static_cast<uint64_t>(settings.hwTriggerMask);
  evaluateDiscrete<T>(
      *this, event, queue, maximum, timestamp,
      [&](const T& record) {
        return patternCondition(settings.edge, hasPrevious, record.trigger & mask, previousWord, mask);
      },
      [&](uint64_t t, const T& record) {
        hasPrevious = true;
        previousWord = static_cast<uint32_t>(record.trigger & mask);
        previousTimestamp = t;
      });
}

template <class T>
qvDigitalTrigger<T>::qvDigitalTrigger(double timeBase, TriggerSettings& settings) : qvTrigger(timeBase, settings) {}

template <class T>
void qvDigitalTrigger<T>::evaluate(const QVEvent& event, TriggerQueue& queue, uint64_t maximum,
                                   uint64_t timestamp) {
  const uint32_t mask = settings.bitMask;
  // Bits outside the mask are dropped from the target as well, or the masked word could never
  // equal it: bits 7 with mask 5 give target 5.
  const uint32_t target = static_cast<uint32_t>(settings.bits) & mask;
  evaluateDiscrete<T>(
      *this, event, queue, maximum, timestamp,
      [&](const T& record) {
        return patternCondition(settings.edge, hasPrevious, bitWord(record) & mask, previousWord & mask, target);
      },
      [&](uint64_t t, const T& record) {
        hasPrevious = true;
        // The whole word is kept and masked only in the comparison, so a mask changed between two
        // events applies to the old and the new word alike. The hardware trigger above stores its
        // word already masked.
        previousWord = bitWord(record);
        previousTimestamp = t;
      });
}

template <class T>
qvEventCountTrigger<T>::qvEventCountTrigger(double timeBase, TriggerSettings& settings)
    : qvTrigger(timeBase, settings) {}

template <class T>
void qvEventCountTrigger<T>::evaluate(const QVEvent& event, TriggerQueue& queue, uint64_t maximum,
                                      uint64_t timestamp) {
  evaluateDiscrete<T>(
      *this, event, queue, maximum, timestamp,
      [&](const T& record) {
        // Mode 1 meets the condition on every record tested, the first included. Mode 2 needs a
        // counter above the previous one: 3, 3, 4 meets it only at 4, and a fall back to 0 does
        // not. Other modes never trigger.
        switch (settings.eventCountMode) {
        case 1:
          return true;
        case 2:
          return hasPrevious && static_cast<uint32_t>(record.counter) > previousWord;
        default:
          return false;
        }
      },
      [&](uint64_t t, const T& record) {
        hasPrevious = true;
        // Cut to 32 bits just as in the comparison above, so both sides have the same width.
        previousWord = static_cast<uint32_t>(record.counter);
        previousTimestamp = t;
      });
}

template <class T>
qvChangeTrigger<T>::qvChangeTrigger(double timeBase, TriggerSettings& settings) : qvTrigger(timeBase, settings) {}

template <class T>
void qvChangeTrigger<T>::evaluate(const QVEvent& event, TriggerQueue& queue, uint64_t maximum,
                                  uint64_t timestamp) {
  evaluateDiscrete<T>(
      *this, event, queue, maximum, timestamp,
      [&](double value) {
        // Comparisons with NaN are false: no condition.
        return hasPrevious && (((settings.edge & TRIGGER_EDGE_RISING) != 0 && value > previousValue) ||
                               ((settings.edge & TRIGGER_EDGE_FALLING) != 0 && value < previousValue));
      },
      [&](uint64_t t, double value) {
        hasPrevious = true;
        // A NaN is remembered too, so the record after it meets no condition either: in 1, NaN, 2
        // the step to 2 is not seen.
        previousValue = value;
        previousTimestamp = t;
      });
}

// The member templates are defined in this file, so other files can link only against the record
// types listed here. A type added for this trigger needs a `trigger` field.
template class qvHWTrigger<qvDemodSample>;
template class qvHWTrigger<CoreImpedanceSample>;
template class qvHWTrigger<CoreCounterSample>;
template class qvHWTrigger<CoreTriggerSample>;

template class qvDigitalTrigger<qvDemodSample>;
template class qvDigitalTrigger<qvDioSample>;
template class qvDigitalTrigger<CoreImpedanceSample>;

template class qvEventCountTrigger<CoreCounterSample>;

template class qvChangeTrigger<double>;
template class qvChangeTrigger<long>;

} // namespace vextro
