/*
 * Picks the trigger class for a trigger type and the value type of the events it will read.
 * createTrigger() asks kindFor(), which first selects the record type and then, directly or
 * through signalTrigger() and numberTrigger(), the kind of decision. A null result means that the
 * combination has no trigger of its own, and createTrigger() turns it into a plain qvTrigger, so
 * its callers get an object or an exception.
 */
#include "CoreTrigger/TriggerFactory.hpp"

#include "CoreNode/qvPwaWave.hpp"
#include "CoreNode/qvScopeWave.hpp"
#include "CoreTrigger/AnalogTriggers.hpp"
#include "CoreTrigger/DiscreteTriggers.hpp"
#include "QVException.hpp"
#include "QVValueType.hpp"

namespace vextro {

namespace {

using Made = std::unique_ptr<qvTrigger>;

// Kind is itself a template, so one call names the decision and the record type separately; the
// result is held as its base class.
template <template <class> class Kind, class T> Made make(double timeBase, TriggerSettings& settings) {
  return std::make_unique<Kind<T>>(timeBase, settings);
}

/// The kinds that decide on a selected signal, for T.
template <class T> Made signalTrigger(int64_t type, double timeBase, TriggerSettings& settings) {
  switch (type) {
  case TRIGGER_TYPE_EDGE:
    return make<qvAnalogTrigger, T>(timeBase, settings);
  case TRIGGER_TYPE_PULSE:
    return make<qvPulseTrigger, T>(timeBase, settings);
  case TRIGGER_TYPE_TRACKING_EDGE:
    return make<qvTrackingEdgeTrigger, T>(timeBase, settings);
  case TRIGGER_TYPE_TRACKING_PULSE:
    return make<qvTrackingPulseTrigger, T>(timeBase, settings);
  default:
    return nullptr;
  }
}

// Plain numbers have no fields to select from, and only edge and change triggers exist for them;
// other types give null.
template <class T> Made numberTrigger(int64_t type, double timeBase, TriggerSettings& settings) {
  switch (type) {
  case TRIGGER_TYPE_EDGE:
    return make<qvAnalogTrigger, T>(timeBase, settings);
  case TRIGGER_TYPE_CHANGE:
    return make<qvChangeTrigger, T>(timeBase, settings);
  default:
    return nullptr;
  }
}

// Null stands for a known value type that the trigger type cannot work on, while a value type
// outside the list throws. A new value type therefore needs a case here even if nothing can
// trigger on it.
Made kindFor(int64_t type, uint32_t valueType, double timeBase, TriggerSettings& settings) {
  switch (valueType) {
  // The forms with and without timestamps share a trigger, since the record readers tell the two
  // layouts apart for each event.
  case VT_DOUBLE:
  case VT_DOUBLE_TS:
    return numberTrigger<double>(type, timeBase, settings);
  case VT_INTEGER:
  case VT_INTEGER_TS:
    return numberTrigger<long>(type, timeBase, settings);
  case VT_DEMOD_SAMPLE:
    // Digital and hardware triggers must be picked off first, as signalTrigger() does not know
    // them and would return null.
    if (type == TRIGGER_TYPE_DIGITAL) {
      return make<qvDigitalTrigger, qvDemodSample>(timeBase, settings);
    }
    if (type == TRIGGER_TYPE_HW) {
      return make<qvHWTrigger, qvDemodSample>(timeBase, settings);
    }
    return signalTrigger<qvDemodSample>(type, timeBase, settings);
  case VT_IMPEDANCE_SAMPLE:
    if (type == TRIGGER_TYPE_DIGITAL) {
      return make<qvDigitalTrigger, CoreImpedanceSample>(timeBase, settings);
    }
    if (type == TRIGGER_TYPE_HW) {
      return make<qvHWTrigger, CoreImpedanceSample>(timeBase, settings);
    }
    return signalTrigger<CoreImpedanceSample>(type, timeBase, settings);
  case VT_AUXIN_SAMPLE:
    return signalTrigger<qvAuxInSample>(type, timeBase, settings);
  case VT_SCOPE_WAVE_OLD:
  case VT_SCOPE_WAVE:
  case VT_SCOPE_WAVE_EX:
    return type == TRIGGER_TYPE_EDGE ? make<qvAnalogTrigger, qvScopeWave>(timeBase, settings) : nullptr;
  case VT_PWA_WAVE:
    return type == TRIGGER_TYPE_EDGE ? make<qvAnalogTrigger, qvPwaWave>(timeBase, settings) : nullptr;
  case VT_DIO_SAMPLE:
    return type == TRIGGER_TYPE_DIGITAL ? make<qvDigitalTrigger, qvDioSample>(timeBase, settings) : nullptr;
  case VT_COUNTER_SAMPLE:
    if (type == TRIGGER_TYPE_HW) {
      return make<qvHWTrigger, CoreCounterSample>(timeBase, settings);
    }
    return type == TRIGGER_TYPE_EVENT_COUNT ? make<qvEventCountTrigger, CoreCounterSample>(timeBase, settings)
                                            : nullptr;
  // The trigger type hardly matters here: even an edge or pulse type yields the hardware trigger.
  case VT_TRIGGER_SAMPLE:
    // Trigger streams carry nothing but hardware trigger bits.
    return type != TRIGGER_TYPE_CONTINUOUS ? make<qvHWTrigger, CoreTriggerSample>(timeBase, settings) : nullptr;
  case VT_BYTE_ARRAY:
  case VT_TREE_CHANGE_OLD:
  case VT_COMPLEX:
  case VT_BYTE_ARRAY_TS:
  case VT_TREE_CHANGE:
  case VT_ASYNC_REPLY:
  case VT_VECTOR_DATA:
    return nullptr;
  default:
    QV_THROW(QVException("Unknown event type."));
  }
}

} // namespace

std::unique_ptr<qvTrigger> createTrigger(int64_t type, uint32_t valueType, double timeBase,
                                         TriggerSettings& settings) {
  Made trigger = kindFor(type, valueType, timeBase, settings);
  // The base class has an empty evaluate(), so an unsupported combination queues nothing instead
  // of failing.
  return trigger ? std::move(trigger) : std::make_unique<qvTrigger>(timeBase, settings);
}

} // namespace vextro
