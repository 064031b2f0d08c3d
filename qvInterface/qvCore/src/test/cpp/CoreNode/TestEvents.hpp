#pragma once
// Data events as the client hands them to a node: payloads packed byte by
// byte at their wire offsets (little-endian), so the tests do not share the
// record layouts of the code under test.

#include "CoreNode/qvData.hpp"
#include "QVEvent.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vextro {
namespace testing {

/// A growable little-endian payload.
class Payload {
public:
  template <class V> Payload& put(size_t offset, V value) {
    if (m_bytes.size() < offset + sizeof(V)) {
      m_bytes.resize(offset + sizeof(V));
    }
    std::memcpy(m_bytes.data() + offset, &value, sizeof(V));
    return *this;
  }
  /// Appends a value at the end.
  template <class V> Payload& add(V value) { return put(m_bytes.size(), value); }
  Payload& addBytes(const void* bytes, size_t size) {
    const auto* first = static_cast<const uint8_t*>(bytes);
    m_bytes.insert(m_bytes.end(), first, first + size);
    return *this;
  }
  Payload& resize(size_t size) {
    m_bytes.resize(size);
    return *this;
  }
  size_t size() const { return m_bytes.size(); }
  const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
  std::vector<uint8_t> m_bytes;
};

/// One reusable event (4 MiB, so on the heap).
class TestEvent {
public:
  TestEvent() : m_event(std::make_unique<QVEvent>()) { m_event->value = m_event->data; }

  /// Fills the event; `length` defaults to the payload's size.
  QVEvent& set(uint32_t valueType, const std::string& path, uint32_t count, const Payload& payload) {
    return set(valueType, path, count, payload, payload.size());
  }
  QVEvent& set(uint32_t valueType, const std::string& path, uint32_t count, const Payload& payload,
               size_t length) {
    m_event->valueType = valueType;
    m_event->count = count;
    std::memset(m_event->path, 0, sizeof(m_event->path));
    std::memcpy(m_event->path, path.data(), path.size());
    // An empty payload has no data pointer to copy from.
    std::copy(payload.bytes().begin(), payload.bytes().end(), m_event->data);
    m_event->length = length;
    return *m_event;
  }
  QVEvent& get() { return *m_event; }

private:
  std::unique_ptr<QVEvent> m_event;
};

/// A demodulator item (64 bytes) whose x tells it apart.
inline void addDemodItem(Payload& payload, tickType timestamp, double x) {
  const size_t at = payload.size();
  payload.put<uint64_t>(at, timestamp)
      .put<double>(at + 8, x)
      .put<double>(at + 16, -x)
      .put<double>(at + 24, 1000.0)
      .put<double>(at + 32, 0.5)
      .put<uint32_t>(at + 40, 7)
      .put<uint32_t>(at + 44, 1)
      .put<double>(at + 48, 0.25)
      .put<double>(at + 56, 0.75);
}

/// Demodulator items at the given timestamps, x = timestamp + 1.
inline Payload demodItems(const std::vector<tickType>& timestamps) {
  Payload payload;
  for (tickType t : timestamps) {
    addDemodItem(payload, t, static_cast<double>(t) + 1.0);
  }
  return payload;
}

/// first, first + step, ... (count values).
inline std::vector<tickType> ticks(tickType first, tickType step, size_t count) {
  std::vector<tickType> result;
  for (size_t i = 0; i < count; ++i) {
    result.push_back(first + i * step);
  }
  return result;
}

template <class T> std::vector<tickType> timestampsOf(const std::vector<T>& samples) {
  std::vector<tickType> result;
  for (const auto& sample : samples) {
    result.push_back(sample.timestamp);
  }
  return result;
}

/// A node of one chunk with the poll's loss switches.
template <class T> std::shared_ptr<qvData<T>> lossNode(bool detect, bool fill, bool throwOnLoss) {
  auto node = std::make_shared<qvData<T>>(true);
  node->resize(1);
  node->setLossDetection(detect);
  node->setFillHoles(fill);
  node->setThrowOnLoss(throwOnLoss);
  return node;
}

constexpr const char* corruptedDataText =
    "Corrupted data detected in the communication between an API session and the data server.";

} // namespace testing
} // namespace vextro
