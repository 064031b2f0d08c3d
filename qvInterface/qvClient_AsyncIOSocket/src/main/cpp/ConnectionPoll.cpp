#include "APIDeserializer.hpp"
#include "ConnectionStateImpl.hpp"
#include "QVException.hpp"

#include <boost/endian/conversion.hpp>

#include <cstring>

namespace vextro {

namespace {

using APIDeserializer::read;

/// The header of a streamed data record and where its data lies.
struct StreamedHeader {
  uint16_t valueType = 0;
  uint32_t count = 0;
  /// Not NUL-terminated.
  const char* path = nullptr;
  uint16_t pathLength = 0;
  const uint8_t* data = nullptr;
  const uint8_t* end = nullptr;
};

/// Reads the header of an unconsumed streamed record. A malformed record
/// is consumed before its error is raised: left in the queue it would fail
/// every later poll and keep its receive buffer forever.
StreamedHeader readStreamedHeader(SessionRawSeqRD_t& record) {
  StreamedHeader header;
  const uint8_t* cursor = record.payload;
  header.end = record.payload + record.payloadLength;
  if (record.payloadLength < APIDeserializer::dataRecordHeaderSize) {
    record.markConsumed();
    reportCorruptedData();
  }
  header.valueType = read<uint16_t>(cursor, header.end);
  header.count = read<uint32_t>(cursor, header.end);
  const uint16_t pathLength = read<uint16_t>(cursor, header.end);
  if (pathLength > QVEvent::maxPathLength) {
    record.markConsumed();
    QV_THROW(QVAPILengthException());
  }
  if (header.end - cursor < pathLength) {
    record.markConsumed();
    reportCorruptedData();
  }
  header.path = reinterpret_cast<const char*>(cursor);
  header.pathLength = pathLength;
  header.data = cursor + pathLength;
  return header;
}

/// The `n` bytes at `bytes` are those of `text`, compared eight at a time
/// (the last eight overlapping the ones before): a call of memcmp for each
/// record of a run cost as much as all its other checks.
bool sameBytes(const uint8_t* bytes, const char* text, size_t n) {
  if (n < sizeof(uint64_t)) {
    return std::memcmp(bytes, text, n) == 0;
  }
  const auto word = [](const void* at) {
    uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
  };
  uint64_t difference = word(bytes + n - sizeof(uint64_t)) ^ word(text + n - sizeof(uint64_t));
  for (size_t i = 0; i + sizeof(uint64_t) <= n; i += sizeof(uint64_t)) {
    difference |= word(bytes + i) ^ word(text + i);
  }
  return difference == 0;
}

uint16_t readValueType(const SessionRawSeqRD_t& record) {
  const uint8_t* cursor = record.payload;
  return read<uint16_t>(cursor, record.payload + record.payloadLength);
}

void fillEvent(const StreamedHeader& header, QVEvent& event, APIDeserializer::EventData placement) {
  event.valueType = header.valueType;
  event.count = header.valueType == VT_VECTOR_DATA ? 1 : header.count;
  std::memcpy(event.path, header.path, header.pathLength);
  event.path[header.pathLength] = '\0';
  event.length = 0;
  const uint8_t* data = header.data;
  APIDeserializer::setEventData(data, header.end, event, placement);
}

} // namespace

void ConnectionStateImpl::poll(QVEvent* event, uint32_t timeoutMilliseconds) {
  poll(event, timeoutMilliseconds, APIDeserializer::EventData::copied);
}

void ConnectionStateImpl::poll(QVEvent* event, uint32_t timeoutMilliseconds, APIDeserializer::EventData placement) {
  m_engine.checkConnected();
  if (event == nullptr) {
    QV_THROW(QVAPINullPointerException());
  }
  event->valueType = VT_NONE;
  event->count = 0;
  TrackedTimeout deadline;
  for (;;) {
    // Called once per record by a poll into node trees: the precise clock
    // is read by each pump, here only once a tick has passed.
    m_engine.clock().refresh();
    m_engine.restartNoPollTimer();
    m_engine.keepPendingErrors();
    if (takeStreamedRecord(*event, placement)) {
      return;
    }
    const size_t bytes = m_engine.pump();
    if (deliverDueScopeRecords(*event)) {
      return;
    }
    if (!deadline.isActive()) {
      deadline = TrackedTimeout(m_engine.clock(), std::chrono::milliseconds(timeoutMilliseconds), 0);
      continue;
    }
    if (deadline.expired()) {
      event->valueType = VT_NONE;
      event->count = 0;
      return;
    }
    if (bytes == 0) {
      m_engine.session().waitForData(dataWaitPause(deadline.remaining()));
    }
  }
}

bool ConnectionStateImpl::takeStreamedRecord(QVEvent& event, APIDeserializer::EventData placement) {
  SessionRawQueue_t& queue = m_engine.receiveQueue();
  RecvQueueCursor& cursor = m_engine.pollCursor();
  cursor.update(queue);
  while (cursor.index < queue.size()) {
    SessionRawSeqRD_t& record = queue[cursor.index++];
    if (record.isConsumed()) {
      continue;
    }
    // Replies nobody waits for (asynchronous sets) are cleared here.
    if (record.messageType != MSG_DATA || record.replyTag != 0) {
      record.markConsumed();
      continue;
    }
    const StreamedHeader header = readStreamedHeader(record);
    if (header.valueType == VT_SCOPE_WAVE) {
      if (offerScopeRecord(record, std::string(header.path, header.pathLength), event)) {
        return true;
      }
      continue;
    }
    record.markConsumed();
    fillEvent(header, event, placement);
    return true;
  }
  return false;
}

SessionRawSeqRD_t* ConnectionStateImpl::nextQueuedStreamedRecord() {
  if (!m_engine.hasSession()) {
    return nullptr;
  }
  SessionRawQueue_t& queue = m_engine.receiveQueue();
  RecvQueueCursor& cursor = m_engine.pollCursor();
  cursor.update(queue);
  // The deque's size and index each go through its block map: taken once
  // per call, which comes once per record.
  const size_t size = queue.size();
  if (cursor.index >= size) {
    return nullptr;
  }
  auto position = queue.begin() + static_cast<std::ptrdiff_t>(cursor.index);
  while (position->isConsumed()) {
    ++cursor.index;
    if (++position == queue.end()) {
      return nullptr;
    }
  }
  SessionRawSeqRD_t& record = *position;
  if (record.messageType != MSG_DATA || record.replyTag != 0 ||
      record.payloadLength < APIDeserializer::dataRecordHeaderSize || readValueType(record) == VT_SCOPE_WAVE) {
    return nullptr;
  }
  return &record;
}

bool ConnectionStateImpl::takeQueuedStreamedRecord(QVEvent& event, APIDeserializer::EventData placement) {
  SessionRawSeqRD_t* record = nextQueuedStreamedRecord();
  if (record == nullptr) {
    return false;
  }
  ++m_engine.pollCursor().index;
  // As with every poll: data queued for a user who polls is never dropped
  // as unpolled.
  m_engine.clock().refresh();
  m_engine.restartNoPollTimer();
  const StreamedHeader header = readStreamedHeader(*record);
  record->markConsumed();
  fillEvent(header, event, placement);
  return true;
}

size_t ConnectionStateImpl::takeQueuedRun(QVEvent& event, size_t pathLength, size_t limit,
                                          const std::function<void(QVEvent&)>& take,
                                          APIDeserializer::EventData placement) {
  if (event.valueType == VT_VECTOR_DATA || event.valueType == VT_SCOPE_WAVE ||
      pathLength > QVEvent::maxPathLength || nextQueuedStreamedRecord() == nullptr) {
    return 0;
  }
  SessionRawQueue_t& queue = m_engine.receiveQueue();
  RecvQueueCursor& cursor = m_engine.pollCursor();
  // One iterator for the run: each index goes through the deque's block map.
  auto position = queue.begin() + static_cast<std::ptrdiff_t>(cursor.index);
  const auto end = queue.end();
  size_t taken = 0;
  for (; taken < limit && position != end; ++position, ++cursor.index) {
    SessionRawSeqRD_t& record = *position;
    if (record.isConsumed()) {
      continue;
    }
    // The path length is no longer than a path may be, so these checks are
    // all that the header needs.
    const uint8_t* payload = record.payload;
    if (record.messageType != MSG_DATA || record.replyTag != 0 ||
        record.payloadLength < APIDeserializer::dataRecordHeaderSize + pathLength ||
        readValueType(record) != event.valueType ||
        boost::endian::load_little_u16(payload + 6) != pathLength ||
        !sameBytes(payload + APIDeserializer::dataRecordHeaderSize, event.path, pathLength)) {
      break;
    }
    record.markConsumed();
    event.count = boost::endian::load_little_u32(payload + 2);
    const uint8_t* data = payload + APIDeserializer::dataRecordHeaderSize + pathLength;
    const uint8_t* end = payload + record.payloadLength;
    const auto size = static_cast<size_t>(end - data);
    if (placement == APIDeserializer::EventData::inPlace && size <= QVEvent::maxDataSize) {
      // What setEventData does for data left in place, without its call
      // per record: the run holds no vector records.
      event.value = const_cast<uint8_t*>(data);
      event.length = size;
    } else {
      APIDeserializer::setEventData(data, end, event, placement);
    }
    ++taken;
    take(event);
  }
  return taken;
}

bool ConnectionStateImpl::offerScopeRecord(SessionRawSeqRD_t& record, const std::string& path,
                                           QVEvent& event) {
  auto found = m_scopeTrackers.find(path);
  if (found == m_scopeTrackers.end()) {
    found = m_scopeTrackers
                .emplace(path, std::make_unique<ScopeFramesTracker>(
                                   m_engine.receiveQueue(), m_engine.clockPointer(), path, m_apiLevel))
                .first;
  }
  ScopeFramesTracker& tracker = *found->second;
  record.flags |= ScopeFramesTracker::heldFlag;
  switch (tracker.addRecord(record, m_engine.pollCursor())) {
  case ScopeFramesTracker::Deliver:
    return tracker.deliver(event);
  case ScopeFramesTracker::Drop:
    record.markConsumed();
    return false;
  case ScopeFramesTracker::Keep:
    return false;
  }
  return false;
}

bool ConnectionStateImpl::deliverDueScopeRecords(QVEvent& event) {
  for (auto& entry : m_scopeTrackers) {
    if (entry.second->deliverDue(event)) {
      return true;
    }
  }
  return false;
}

void ConnectionStateImpl::discardScopeTrackers() {
  for (SessionRawSeqRD_t& record : m_engine.receiveQueue()) {
    if (!record.isConsumed() && (record.flags & ScopeFramesTracker::heldFlag) != 0) {
      record.markConsumed();
    }
  }
  m_scopeTrackers.clear();
}

} // namespace vextro
