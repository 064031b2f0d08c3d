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
      forEachItem<Timed>(event, [&](const Timed& item) { return f(item.timestamp, static_cast<double>(item.value)); });
    }
  } else if (event.valueType == recordValueType<T>()) {
    forEachItem<T>(event, [&](const T& record) { return f(record.timestamp, record); });
  }
}

/// Timestamps and signal values of consecutive records of an event, from
/// its record `first` on.
struct SignalBlock {
  static constexpr size_t capacity = 64;
  size_t first = 0;
  size_t size = 0;
  uint64_t timestamps[capacity];
  double values[capacity];
};

/// Fills `block` with the event's items of `itemSize` bytes, `get(item)` as
/// the value and `timestampOf(item)` as the timestamp, and calls `f(block)`
/// for each block in order.
template <class Get, class TimestampOf, class F>
void forEachBlockOf(const QVEvent& event, size_t itemSize, SignalBlock& block, Get get, TimestampOf timestampOf,
                    F&& f) {
  const uint8_t* items = eventItems(event, itemSize);
  for (size_t first = 0; first < event.count; first += SignalBlock::capacity) {
    block.first = first;
    block.size = std::min<size_t>(SignalBlock::capacity, event.count - first);
    const uint8_t* item = items + first * itemSize;
    for (size_t k = 0; k < block.size; ++k, item += itemSize) {
      block.timestamps[k] = timestampOf(item);
      block.values[k] = get(item);
    }
    const uint8_t* next = items + std::min<size_t>(event.count, first + 2 * SignalBlock::capacity) * itemSize;
    for (const uint8_t* line = item; line < next; line += 64) {
      __builtin_prefetch(line);
    }
    f(static_cast<const SignalBlock&>(block));
  }
}

/// Calls `f(block)` for the records of the event that a trigger on T reads,
/// a block at a time and in order, with the value of `source` as a filtered
/// trigger decides on it. Plain numbers (T double or long) are their own
/// value, at `timestamp` when the event carries none. Events of other value
/// types are skipped. Throws QVAPIException for a source the records do not
/// have, before `f` sees any of them.
template <class T, class F>
void forEachSignalBlock(const QVEvent& event, int64_t source, uint64_t timestamp, SignalBlock& block, F&& f) {
  using trigger_signals::fieldAt;
  if constexpr (std::is_same<T, double>::value || std::is_same<T, long>::value) {
    constexpr bool isDouble = std::is_same<T, double>::value;
    using Timed = std::conditional_t<isDouble, CoreDouble, CoreInteger>;
    const auto value = [](size_t offset) {
      return [offset](const uint8_t* item) { return static_cast<double>(fieldAt<T>(item, offset)); };
    };
    if (event.valueType == (isDouble ? VT_DOUBLE : VT_INTEGER)) {
      forEachBlockOf(
          event, sizeof(T), block, value(0), [&](const uint8_t*) { return timestamp; }, f);
    } else if (event.valueType == (isDouble ? VT_DOUBLE_TS : VT_INTEGER_TS)) {
      forEachBlockOf(event, sizeof(Timed), block, value(offsetof(Timed, value)), readItemTimestamp, f);
    }
  } else if (event.valueType == recordValueType<T>()) {
    eventItems(event, sizeof(T));
    if (event.count == 0) {
      return;
    }
    trigger_signals::withSignal<T>(
        source, [&](auto get) { forEachBlockOf(event, sizeof(T), block, get, readItemTimestamp, f); });
  }
}

/// The word queued with a trigger event: the record's trigger field, where it has one.
inline uint32_t triggerWord(double) { return 0; }
inline uint32_t triggerWord(const qvAuxInSample&) { return 0; }
inline uint32_t triggerWord(const qvDioSample&) { return 0; }
template <class R> uint32_t triggerWord(const R& record) { return record.trigger; }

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
