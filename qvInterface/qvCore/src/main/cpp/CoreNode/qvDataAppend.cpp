// Appending the samples of one data event to a node: the origin check, the
// decoding of each value type's items into records, and the bookkeeping of
// the newest chunk. Fixed-rate types go through appendDataEquisampled.
// Every item count and announced length is checked against the bytes that
// were received before anything is read.

#include "CoreNode/qvData.hpp"

#include "CoreNode/NodeErrors.hpp"
#include "CoreNode/NodeValueTypes.hpp"
#include "CoreNode/SampleWire.hpp"
#include "CoreNode/VectorBlock.hpp"
#include "EventPayload.hpp"
#include "Logger.hpp"
#include "QVException.hpp"
#include "ScopeWaveRecords.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>

#include <cstring>
#include <type_traits>

namespace vextro {

namespace {

template <class T, class... U> constexpr bool isOneOf = (std::is_same<T, U>::value || ...);

// Types whose every event goes through appendDataEquisampled.
template <class T>
constexpr bool alwaysEquisampled =
    isOneOf<T, qvDemodSample, qvAuxInSample, qvDioSample, CoreCounterSample, CoreImpedanceSample>;

template <class T>
constexpr bool isResultWave = isOneOf<T, CoreSweeperWave, CoreSpectrumWave, CoreAdvisorWave>;

/// Element types whose timestamped records have the layout of T and are
/// appended one after the other.
template <class T>
constexpr bool hasFixedRecords =
    isOneOf<T, qvDemodSample, qvAuxInSample, qvDioSample, CoreCounterSample, CoreImpedanceSample, CoreDouble,
            CoreInteger, CoreComplex, CoreTriggerSample>;

// Timestamps may run backwards; that is logged, never refused.
template <class T> void moveLastTimestamp(qvDataChunk<T>& chunk, tickType timestamp) {
  if (timestamp < chunk.last_timestamp) {
    reportIllegalTimestamp(timestamp, chunk.last_timestamp);
  }
  chunk.last_timestamp = timestamp;
}

/// True when the event's path is the node's origin, spelt alike: the usual
/// case, settled without copying the path.
bool fromOriginAsSpelt(const QVEvent& event, const std::string& origin) {
  // The comparison takes in the event's NUL, so the path needs no measuring.
  return !origin.empty() && origin.size() < sizeof(event.path) &&
         std::memcmp(event.path, origin.c_str(), origin.size() + 1) == 0;
}

/// Items with the layout of their record, each beginning with its timestamp.
template <class T> void appendRecords(qvData<T>& node, const QVEvent& event) {
  if (event.count == 0) {
    return;
  }
  auto& chunk = *node.lastDataChunk();
  appendItems(chunk.samples, eventItems(event, sizeof(T)), event.count);
  chunk.last_timestamp = chunk.samples.back().timestamp;
  node.lastSample() = chunk.samples.back();
}

/// Value types 1 and 2: bare values without timestamps.
template <class T> void appendUntimedValues(qvData<T>& node, const QVEvent& event) {
  using Value_t = decltype(T::value);
  if (event.count == 0) {
    return;
  }
  auto& chunk = *node.lastDataChunk();
  const uint8_t* items = eventItems(event, sizeof(Value_t));
  reserveForAppend(chunk.samples, event.count);
  for (size_t i = 0; i < event.count; ++i) {
    T record;
    record.timestamp = 0;
    std::memcpy(&record.value, items + i * sizeof(Value_t), sizeof(Value_t));
    chunk.samples.push_back(record);
  }
  node.lastSample() = chunk.samples.back();
}

void appendAsyncReplies(qvData<CoreAsyncReply>& node, const QVEvent& event) {
  if (event.count == 0) {
    return;
  }
  const uint8_t* items = eventItems(event, sizeof(CoreAsyncReplyWire));
  for (size_t i = 0; i < event.count; ++i) {
    node.lastDataChunk()->samples.push_back(decodeAsyncReply(items + i * sizeof(CoreAsyncReplyWire)));
  }
  auto& chunk = *node.lastDataChunk();
  moveLastTimestamp(chunk, chunk.samples.back().timestamp);
  node.lastSample() = chunk.samples.back();
}

void appendTreeChanges(qvData<qvTreeChanged>& node, const QVEvent& event) {
  const bool withTimestamp = event.valueType != VT_TREE_CHANGE_OLD;
  if (!withTimestamp) {
    // Changes without timestamps count events instead.
    auto& chunk = *node.lastDataChunk();
    const uint8_t* items = eventItems(event, sizeof(TreeChangedWireOld));
    for (size_t i = 0; i < event.count; ++i) {
      chunk.samples.push_back(decodeTreeChanged(items + i * sizeof(TreeChangedWireOld), false));
    }
    chunk.last_timestamp += 1;
    if (event.count > 0) {
      node.lastSample() = chunk.samples.back();
    }
    return;
  }
  if (event.count == 0) {
    return;
  }
  auto& chunk = *node.lastDataChunk();
  const uint8_t* items = eventItems(event, sizeof(TreeChangedWire));
  for (size_t i = 0; i < event.count; ++i) {
    chunk.samples.push_back(decodeTreeChanged(items + i * sizeof(TreeChangedWire), true));
  }
  moveLastTimestamp(chunk, chunk.samples.back().timestamp);
  node.lastSample() = chunk.samples.back();
}

/// One byte array per event, whatever the count.
template <class T> void appendByteArray(qvData<T>& node, const QVEvent& event) {
  auto& chunk = *node.lastDataChunk();
  const bool withTimestamp = event.valueType != VT_BYTE_ARRAY;
  const size_t headerSize = withTimestamp ? byteArrayTsHeaderSize : byteArrayHeaderSize;
  const size_t length = eventLength(event);
  const uint8_t* item = eventBytes(event);
  if (length < headerSize) {
    reportCorruptedData();
  }
  uint32_t announced = 0;
  std::memcpy(&announced, item + headerSize - sizeof(announced), sizeof(announced));
  if (announced > length - headerSize) {
    reportCorruptedData();
  }
  CoreString record = decodeByteArray(item, length, withTimestamp);
  const tickType timestamp = record.timestamp;
  if constexpr (std::is_same<T, std::string>::value) {
    chunk.samples.push_back(std::move(record.value));
  } else {
    chunk.samples.push_back(std::move(record));
  }
  if (withTimestamp) {
    moveLastTimestamp(chunk, timestamp);
  }
  node.lastSample() = chunk.samples.back();
}

void appendUnsignedValues(qvData<unsigned long>& node, const QVEvent& event) {
  if (event.count > 0) {
    const uint8_t* items = eventItems(event, sizeof(uint64_t));
    for (size_t i = 0; i < event.count; ++i) {
      uint64_t value;
      std::memcpy(&value, items + i * sizeof(value), sizeof(value));
      node.lastDataChunk()->samples.push_back(value);
    }
  }
  const auto& chunk = *node.lastDataChunk();
  if (!chunk.samples.empty()) {
    node.lastSample() = chunk.samples.back();
  }
}

void appendPwaWave(qvData<qvPwaWave>& node, const QVEvent& event) {
  if (event.count == 0) {
    return;
  }
  auto& chunk = *node.lastDataChunk();
  const size_t length = eventLength(event);
  const uint8_t* record = eventBytes(event);
  if (length < sizeof(PwaWaveWireHeader)) {
    reportCorruptedData();
  }
  PwaWaveWireHeader header;
  std::memcpy(&header, record, sizeof(header));
  if (uint64_t{header.bincount} * sizeof(PwaWaveWireBin) > length - sizeof(PwaWaveWireHeader)) {
    reportCorruptedData();
  }
  chunk.samples.emplace_back(record, length);
  moveLastTimestamp(chunk, chunk.samples.back().timestamp);
  node.lastSample() = chunk.samples.back();
}

void appendScopeWave(qvData<qvScopeWave>& node, const QVEvent& event) {
  auto& chunk = *node.lastDataChunk();
  const auto valueType = event.valueType;
  if (valueType != VT_SCOPE_WAVE_OLD && valueType != VT_SCOPE_WAVE && valueType != VT_SCOPE_WAVE_EX) {
    QV_THROW(QVException("Attempt to append non-scope event to scope data"));
  }
  if (chunk.samples.empty()) {
    chunk.samples.reserve(100);
  }
  if (event.count == 0) {
    return;
  }
  // The payload is 16-byte aligned, as the records need.
  const uint8_t* bytes = eventBytes(event);
  const size_t length = eventLength(event);
  if (valueType == VT_SCOPE_WAVE_OLD) {
    chunk.samples.emplace_back(*reinterpret_cast<const ScopeWaveOldRecord*>(bytes), length, true);
    return;
  }
  if (valueType == VT_SCOPE_WAVE) {
    chunk.samples.emplace_back(*reinterpret_cast<const ScopeWaveRecord*>(bytes), length, true,
                               node.timeBase());
  } else {
    chunk.samples.emplace_back(*reinterpret_cast<const QVScopeWaveEx*>(bytes), length, true, node.timeBase());
  }
  moveLastTimestamp(chunk, chunk.samples.back().timestamp);
}

/// Each item is one block of a transfer; a record is appended for every
/// transfer that completes.
void appendVectorBlocks(qvData<CoreVectorData>& node, const QVEvent& event) {
  const uint8_t* item = eventBytes(event);
  size_t available = eventLength(event);
  // Every block must lie within the received bytes before the first one
  // advances a transfer.
  for (size_t i = 0, offset = 0; i < event.count; ++i) {
    VectorBlockHeader block;
    offset += readVectorBlock(item + offset, available - offset, block);
  }
  VectorTransferState& transfer = node.lastSample().transfer;
  bool delivered = false;
  for (size_t i = 0; i < event.count; ++i) {
    VectorBlockHeader block;
    const size_t used = readVectorBlock(item, available, block);
    item += used;
    available -= used;
    transfer.addBlock(block);
    if (!transfer.complete) {
      continue;
    }
    if (node.empty()) {
      node.grow(1);
    }
    auto& samples = node.lastDataChunk()->samples;
    samples.emplace_back();
    CoreVectorData& record = samples.back();
    if (transfer.valid) {
      record.vector->swap(transfer.bytes);
      record.flags = 0;
    } else {
      record.flags = VectorBlockHeader::failedFlag;
    }
    record.timestamp = transfer.timestamp;
    record.elementType = transfer.elementType;
    transfer.complete = false;
    transfer.valid = false;
    delivered = true;
  }
  if (delivered) {
    auto& chunk = *node.lastDataChunk();
    moveLastTimestamp(chunk, chunk.samples.back().timestamp);
    node.lastSample() = chunk.samples.back();
  }
}

} // namespace

void qvNode::checkAppendOrigin(const std::string& path) const {
  if (m_origin.empty() || boost::algorithm::iequals(path, m_origin)) {
    return;
  }
  if (path.empty()) {
    QV_THROW(QVException("Attempting to append data to node '" + m_origin + "' from unspecified origin."));
  }
  QV_THROW(QVException("Attempting to append data from node `" + path + "' to node '" + m_origin + "'."));
}

void reportIllegalTimestamp(tickType timestamp, tickType lastTimestamp) {
  QV_LOG(warning) << "Illegal timestamp " << boost::format("0x%016x < 0x%016x") % timestamp % lastTimestamp
                  << " (last) detected.";
}

template <class T> void qvData<T>::appendData(const QVEvent& event) {
  if constexpr (isResultWave<T>) {
    return;
  } else {
    if (!fromOriginAsSpelt(event, origin())) {
      const std::string path = eventPath(event);
      checkAppendOrigin(path);
      // Once set, the origin already equals the path up to case.
      if (origin().empty()) {
        setOrigin(path);
      }
    }

    if constexpr (alwaysEquisampled<T>) {
      appendDataEquisampled(event);
    } else if constexpr (isOneOf<T, CoreDouble, CoreInteger>) {
      const uint32_t untimed = std::is_same<T, CoreDouble>::value ? VT_DOUBLE : VT_INTEGER;
      if (event.valueType == untimed) {
        appendUntimedValues(*this, event);
      } else if (equisampled()) {
        appendDataEquisampled(event);
      } else {
        appendRecords(*this, event);
      }
    } else if constexpr (std::is_same<T, CoreComplex>::value) {
      if (equisampled()) {
        appendDataEquisampled(event);
      } else {
        appendRecords(*this, event);
      }
    } else if constexpr (std::is_same<T, CoreTriggerSample>::value) {
      appendRecords(*this, event);
    } else if constexpr (std::is_same<T, CoreAsyncReply>::value) {
      appendAsyncReplies(*this, event);
    } else if constexpr (std::is_same<T, qvTreeChanged>::value) {
      appendTreeChanges(*this, event);
    } else if constexpr (isOneOf<T, CoreString, std::string>) {
      appendByteArray(*this, event);
    } else if constexpr (std::is_same<T, unsigned long>::value) {
      appendUnsignedValues(*this, event);
    } else if constexpr (std::is_same<T, qvPwaWave>::value) {
      appendPwaWave(*this, event);
    } else if constexpr (std::is_same<T, qvScopeWave>::value) {
      appendScopeWave(*this, event);
    } else {
      static_assert(std::is_same<T, CoreVectorData>::value, "element type without appending");
      appendVectorBlocks(*this, event);
    }
  }
}

template <class T> size_t qvData<T>::gatherableItemSize(uint32_t valueType) const {
  // An untimed node stamps each value with the demodulator timestamp, also
  // when its records carry timestamps of their own.
  if (!hasFixedRecords<T> || !timestamped() || valueType != NodeValueTypes<T>::timestamped ||
      m_chunks.empty()) {
    return 0;
  }
  // The checks look at the spacing across event boundaries, and a loss
  // report ends the event that found it.
  const Chunk_t& chunk = *m_chunks.back();
  if (chunk.detect_loss || chunk.fill_holes || chunk.throw_on_loss) {
    return 0;
  }
  return sizeof(T);
}

#define QV_INSTANTIATE_APPEND(T)                                                                             \
  template void qvData<T>::appendData(const QVEvent&);                                                       \
  template size_t qvData<T>::gatherableItemSize(uint32_t) const;
QV_NODE_ELEMENT_TYPES(QV_INSTANTIATE_APPEND)

} // namespace vextro
