#pragma once
// Data events as the client hands them to a node: payloads packed byte by
// byte at their wire offsets (little-endian), so the tests do not share the
// record layouts of the code under test.

#include "CoreNode/qvData.hpp"
#include "QVEvent.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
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

/// Timestamped double items (value type 32).
inline Payload doubleItems(const std::vector<std::pair<tickType, double>>& items) {
  Payload payload;
  for (const auto& item : items) {
    payload.add<uint64_t>(item.first).add<double>(item.second);
  }
  return payload;
}

/// A tree-change item, with (value type 48) or without a timestamp.
inline Payload treeChange(bool withTimestamp, tickType timestamp, uint32_t action, const std::string& name) {
  Payload item;
  size_t at = 0;
  if (withTimestamp) {
    item.put<uint64_t>(0, timestamp);
    at = 8;
  }
  item.put<uint32_t>(at, action);
  item.addBytes(name.data(), name.size());
  item.resize(withTimestamp ? 48 : 36);
  return item;
}

/// A byte array, with (value type 38) or without a timestamp.
inline Payload byteArray(bool withTimestamp, tickType timestamp, const std::string& text) {
  Payload item;
  if (withTimestamp) {
    item.add<uint64_t>(timestamp);
  }
  item.add<uint32_t>(static_cast<uint32_t>(text.size()));
  item.addBytes(text.data(), text.size());
  return item;
}

/// A PWA wave of `bins` bins.
inline Payload pwaWave(tickType timestamp, uint32_t bins) {
  Payload wave;
  wave.put<uint64_t>(0, timestamp).put<uint64_t>(8, 1000).put<uint32_t>(16, 1).put<uint32_t>(20, 2);
  wave.put<uint32_t>(24, 3).put<uint32_t>(28, bins).put<double>(32, 1e3).put<uint8_t>(40, 1).put<uint8_t>(43,
                                                                                                          1);
  wave.resize(48);
  for (uint32_t i = 0; i < bins; ++i) {
    wave.add<double>(i * 0.1).add<double>(i).add<double>(-1.0 * i).add<uint32_t>(i + 1).add<uint32_t>(0);
  }
  return wave;
}

/// One block of a vector event: the 296-byte header, then its data.
struct VectorTestBlock {
  uint64_t timestamp;
  uint32_t sequence;
  uint32_t index;
  uint64_t total;
  uint64_t offset;
  uint32_t elements;
  uint8_t flags;
  uint8_t type;
  std::vector<uint8_t> data;
};

inline void addBlock(Payload& p, const VectorTestBlock& b) {
  const size_t at = p.size();
  p.put<uint64_t>(at, b.timestamp).put<uint32_t>(at + 8, b.sequence).put<uint32_t>(at + 12, b.index);
  p.put<uint64_t>(at + 16, b.total).put<uint64_t>(at + 24, b.offset).put<uint32_t>(at + 32, b.elements);
  p.put<uint8_t>(at + 36, b.flags).put<uint8_t>(at + 37, b.type).resize(at + 296);
  p.addBytes(b.data.data(), b.data.size());
}

inline std::vector<uint8_t> bytesOf(const std::vector<double>& values, size_t first, size_t count) {
  std::vector<uint8_t> bytes(count * sizeof(double));
  std::memcpy(bytes.data(), values.data() + first, bytes.size());
  return bytes;
}

inline std::vector<double> randomDoubles(size_t count) {
  std::mt19937_64 generator(20240611);
  std::uniform_real_distribution<double> distribution(-1e6, 1e6);
  std::vector<double> values(count);
  for (double& v : values) {
    v = distribution(generator);
  }
  return values;
}

/// 300 doubles as blocks of 128, 128 and 44 elements.
inline std::vector<VectorTestBlock> doubleTransfer(const std::vector<double>& values, uint64_t timestamp) {
  return {{timestamp, 5, 0, 300, 0, 128, 0, 5, bytesOf(values, 0, 128)},
          {timestamp + 10, 5, 1, 300, 128, 128, 0, 5, bytesOf(values, 128, 128)},
          {timestamp + 20, 5, 2, 300, 256, 44, 1, 5, bytesOf(values, 256, 44)}};
}

/// The header fields of a scope record of value type 35 or 36.
struct ScopeHeader {
  uint64_t timestamp = 1000000;
  uint64_t triggertimestamp = 990000;
  double dt = 2.9e-8;
  std::array<uint8_t, 4> enable = {1, 1, 0, 0};
  std::array<uint8_t, 4> input = {3, 8, 0, 0};
  uint8_t triggerenable = 2;
  uint8_t triggerinput = 9;
  std::array<uint8_t, 4> bwlimit = {1, 0, 0, 0};
  std::array<uint8_t, 4> math = {0, 2, 0, 0};
  std::array<float, 4> scaling = {0.25f, 0.5f, 0.0f, 0.0f};
  uint32_t sequence = 11;
  uint32_t segment = 2;
  uint32_t block = 1;
  uint64_t totalsamples = 4096;
  uint8_t mode = 1;
  uint8_t marker = 1;
  uint8_t flags = 0;
  uint8_t format = 4;
  uint32_t samplecount = 500;
  std::array<double, 4> offsets = {0.125, -0.5, 0.0, 0.0};
  uint32_t totalsegments = 6;
};

/// The header of a value-type-35 or -36 record; the samples follow.
inline Payload scopeRecord(uint32_t valueType, const ScopeHeader& h) {
  Payload p;
  p.put<uint64_t>(0, h.timestamp).put<uint64_t>(8, h.triggertimestamp).put<double>(16, h.dt);
  for (size_t c = 0; c < 4; ++c) {
    p.put<uint8_t>(24 + c, h.enable[c]).put<uint8_t>(28 + c, h.input[c]);
    p.put<uint8_t>(36 + c, h.bwlimit[c]).put<uint8_t>(40 + c, h.math[c]).put<float>(44 + 4 * c, h.scaling[c]);
  }
  p.put<uint8_t>(32, h.triggerenable).put<uint8_t>(33, h.triggerinput);
  p.put<uint32_t>(60, h.sequence).put<uint32_t>(64, h.segment).put<uint32_t>(68, h.block);
  p.put<uint64_t>(72, h.totalsamples).put<uint8_t>(80, h.mode).put<uint8_t>(81, h.marker);
  p.put<uint8_t>(82, h.flags).put<uint8_t>(83, h.format).put<uint32_t>(84, h.samplecount);
  if (valueType == VT_SCOPE_WAVE_EX) {
    for (size_t c = 0; c < 4; ++c) {
      p.put<double>(88 + 8 * c, h.offsets[c]);
    }
    p.put<uint32_t>(120, h.totalsegments);
    p.resize(376);
  }
  return p;
}

template <class S> std::vector<S> rampSamples(size_t count) {
  std::vector<S> samples;
  for (size_t i = 0; i < count; ++i) {
    samples.push_back(static_cast<S>(static_cast<double>(i % 3000) - 1500.5));
  }
  return samples;
}

template <class S> Payload& addSamples(Payload& p, const std::vector<S>& samples) {
  return p.addBytes(samples.data(), samples.size() * sizeof(S));
}

/// The 24-byte header of a value-type-4 record; the samples follow.
inline Payload oldRecord(double dt, uint32_t channel, uint32_t trigger, uint32_t bwlimit, uint32_t count) {
  Payload p;
  p.put<double>(0, dt).put<uint32_t>(8, channel).put<uint32_t>(12, trigger).put<uint32_t>(16, bwlimit);
  p.put<uint32_t>(20, count);
  return p;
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
