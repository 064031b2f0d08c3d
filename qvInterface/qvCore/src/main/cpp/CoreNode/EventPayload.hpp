#pragma once
// Reading the items of a data event: bounds against the bytes that were
// received, unaligned timestamps, and bulk copies of items that have the
// layout of their record.

#include "CoreNode/CoreNodeTypes.hpp"
#include "Proto_CorvaneSession/SessionRaw.hpp"
#include "QVEvent.hpp"
#include "SampleStorage.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

namespace vextro {

/// The event's path; the field need not be terminated.
inline std::string eventPath(const QVEvent& event) {
  return std::string(event.path, std::find(event.path, event.path + sizeof(event.path), '\0'));
}

/// First payload byte.
inline const uint8_t* eventBytes(const QVEvent& event) {
  return event.value != nullptr ? event.value : event.data;
}

/// Payload bytes that were received.
inline size_t eventLength(const QVEvent& event) {
  return std::min(event.length, QVEvent::maxDataSize);
}

/// The payload, after checking that it holds `count` items of `itemSize`
/// bytes; a shorter payload is corrupted data.
inline const uint8_t* eventItems(const QVEvent& event, size_t itemSize) {
  if (uint64_t{event.count} * itemSize > eventLength(event)) {
    reportCorruptedData();
  }
  return eventBytes(event);
}

/// The u64 timestamp at the start of an item.
inline tickType readItemTimestamp(const uint8_t* item) {
  tickType timestamp;
  std::memcpy(&timestamp, item, sizeof(timestamp));
  return timestamp;
}

/// Items of type T read from bytes of any alignment: a random-access
/// iterator for one range insert, whose dereference copies the item out.
template <class T> class ItemBytesIterator {
public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = const T*;
  using reference = T;

  explicit ItemBytesIterator(const uint8_t* at) : m_at(at) {}

  T operator*() const {
    T item;
    std::memcpy(&item, m_at, sizeof(T));
    return item;
  }
  ItemBytesIterator& operator++() {
    m_at += sizeof(T);
    return *this;
  }
  ItemBytesIterator operator++(int) {
    ItemBytesIterator before = *this;
    m_at += sizeof(T);
    return before;
  }
  ItemBytesIterator& operator--() {
    m_at -= sizeof(T);
    return *this;
  }
  ItemBytesIterator& operator+=(difference_type n) {
    m_at += n * static_cast<difference_type>(sizeof(T));
    return *this;
  }
  ItemBytesIterator operator+(difference_type n) const { return ItemBytesIterator(*this) += n; }
  difference_type operator-(const ItemBytesIterator& other) const {
    return (m_at - other.m_at) / static_cast<difference_type>(sizeof(T));
  }
  bool operator==(const ItemBytesIterator& other) const { return m_at == other.m_at; }
  bool operator!=(const ItemBytesIterator& other) const { return m_at != other.m_at; }

private:
  const uint8_t* m_at;
};

/// Appends `count` items that have the layout of T.
template <class T> void appendItems(std::vector<T>& samples, const uint8_t* items, size_t count) {
  static_assert(std::is_trivially_copyable<T>::value, "items are copied as bytes");
  reserveForAppend(samples, count);
  // A range insert costs several times a push of one sample, the common
  // count of a streamed record.
  if (count > 1) {
    const ItemBytesIterator<T> first(items);
    samples.insert(samples.end(), first, first + static_cast<std::ptrdiff_t>(count));
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    T sample;
    std::memcpy(&sample, items + i * sizeof(T), sizeof(T));
    samples.push_back(sample);
  }
}

} // namespace vextro
