#pragma once
// The records of a data event as the triggers read them: by the record type
// a trigger is made for, with their timestamps, the value a trigger decides
// on and the trigger word it queues.

#include "../CoreNode/EventPayload.hpp"
#include "CoreTrigger/qvTrigger.hpp"
#include "QVValueType.hpp"
#include "SignalSelection.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vextro {
namespace trigger_records {

static_assert(sizeof(long) == sizeof(int64_t), "long triggers read 64-bit integers");

template <class T> constexpr uint32_t recordValueType() {
  if constexpr (std::is_same<T, qvDemodSample>::value) {
    return VT_DEMOD_SAMPLE;
  } else if constexpr (std::is_same<T, qvAuxInSample>::value) {
    return VT_AUXIN_SAMPLE;
  } else if constexpr (std::is_same<T, qvDioSample>::value) {
    return VT_DIO_SAMPLE;
  } else if constexpr (std::is_same<T, CoreCounterSample>::value) {
    return VT_COUNTER_SAMPLE;
  } else if constexpr (std::is_same<T, CoreTriggerSample>::value) {
    return VT_TRIGGER_SAMPLE;
  } else {
    static_assert(std::is_same<T, CoreImpedanceSample>::value, "a record type of the triggers");
    return VT_IMPEDANCE_SAMPLE;
  }
}

/// Calls `f(record)` for the event's items of R until it returns false,
/// after checking that the received bytes hold them all.
template <class R, class F> void forEachItem(const QVEvent& event, F&& f) {
  const uint8_t* items = eventItems(event, sizeof(R));
  for (size_t i = 0; i < event.count; ++i) {
    R record;
    std::memcpy(&record, items + i * sizeof(R), sizeof(R));
    if (!f(record)) {
      return;
    }
  }
}

/// Calls `f(timestamp, record)` for every record of the event that a
/// trigger on T reads, in order, until it returns false. Plain numbers
/// (T double or long) come as a double, with `timestamp` when the event
/// carries none. Events of other value types are skipped.
template <class T, class F> void forEachRecord(const QVEvent& event, uint64_t timestamp, F&& f) {
  if constexpr (std::is_same<T, double>::value || std::is_same<T, long>::value) {
    constexpr bool isDouble = std::is_same<T, double>::value;
    using Timed = std::conditional_t<isDouble, CoreDouble, CoreInteger>;
    if (event.valueType == (isDouble ? VT_DOUBLE : VT_INTEGER)) {
      forEachItem<T>(event, [&](T value) { return f(timestamp, static_cast<double>(value)); });
    } else if (event.valueType == (isDouble ? VT_DOUBLE_TS : VT_INTEGER_TS)) {
      forEachItem<Timed>(
          event, [&](const Timed& item) { return f(item.timestamp, static_cast<double>(item.value)); });
    }
  } else if (event.valueType == recordValueType<T>()) {
    forEachItem<T>(event, [&](const T& record) { return f(record.timestamp, record); });
  }
}

/// The items of an event from one on, by index: their timestamp and the
/// signal value a filtered trigger decides on.
template <class Get, class TimestampOf> struct SignalReader {
  const uint8_t* items;
  size_t itemSize;
  Get get;
  TimestampOf timestampOf;

  uint64_t timestamp(size_t i) const { return timestampOf(items + i * itemSize); }
  double value(size_t i) const { return get(items + i * itemSize); }
  // By address arithmetic, since sample i may lie past the records.
  void prefetch(size_t i) const {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(items) + i * itemSize));
  }
  SignalReader from(size_t i) const { return SignalReader{items + i * itemSize, itemSize, get, timestampOf}; }
};

template <class Get, class TimestampOf>
SignalReader<Get, TimestampOf> signalReader(const uint8_t* items, size_t itemSize, Get get,
                                            TimestampOf timestampOf) {
  return SignalReader<Get, TimestampOf>{items, itemSize, get, timestampOf};
}

/// Calls `f(reader)` with a SignalReader of the records of the event that a
/// trigger on T reads, the value being that of `source`. Plain numbers (T
/// double or long) are their own value, at `timestamp` when the event
/// carries none. Events of other value types are skipped. Throws
/// QVAPIException for a source the records do not have.
template <class T, class F>
void withSignalReader(const QVEvent& event, int64_t source, uint64_t timestamp, F&& f) {
  using trigger_signals::fieldAt;
  // A lambda, not the function's address, so that the loops inline it.
  const auto ownTimestamp = [](const uint8_t* item) { return readItemTimestamp(item); };
  if constexpr (std::is_same<T, double>::value || std::is_same<T, long>::value) {
    constexpr bool isDouble = std::is_same<T, double>::value;
    using Timed = std::conditional_t<isDouble, CoreDouble, CoreInteger>;
    const auto value = [](size_t offset) {
      return [offset](const uint8_t* item) { return static_cast<double>(fieldAt<T>(item, offset)); };
    };
    if (event.valueType == (isDouble ? VT_DOUBLE : VT_INTEGER)) {
      f(signalReader(eventItems(event, sizeof(T)), sizeof(T), value(0),
                     [timestamp](const uint8_t*) { return timestamp; }));
    } else if (event.valueType == (isDouble ? VT_DOUBLE_TS : VT_INTEGER_TS)) {
      f(signalReader(eventItems(event, sizeof(Timed)), sizeof(Timed), value(offsetof(Timed, value)),
                     ownTimestamp));
    }
  } else if (event.valueType == recordValueType<T>()) {
    const uint8_t* items = eventItems(event, sizeof(T));
    if (event.count == 0) {
      return;
    }
    trigger_signals::withSignal<T>(source,
                                   [&](auto get) { f(signalReader(items, sizeof(T), get, ownTimestamp)); });
  }
}

/// The word queued with a trigger event: the record's trigger field, where it has one.
inline uint32_t triggerWord(double) {
  return 0;
}
inline uint32_t triggerWord(const qvAuxInSample&) {
  return 0;
}
inline uint32_t triggerWord(const qvDioSample&) {
  return 0;
}
template <class R> uint32_t triggerWord(const R& record) {
  return record.trigger;
}

/// The word of the event's record `index` that a trigger on T reads.
template <class T> uint32_t triggerWordAt(const QVEvent& event, size_t index) {
  if constexpr (std::is_same<T, double>::value || std::is_same<T, long>::value) {
    return 0;
  } else {
    T record;
    std::memcpy(&record, eventBytes(event) + index * sizeof(T), sizeof(T));
    return triggerWord(record);
  }
}

} // namespace trigger_records
} // namespace vextro
