/*
 * Cuts a received byte stream into blocks and appends one record per block to the queue, however
 * the bytes were split on arrival. process runs a state machine whose progress stays in members
 * between calls, with takeWholeBlocks as a shortcut for complete blocks without a path. A payload
 * that lies whole in a receive buffer is referenced in place; one that spans buffers is gathered
 * and moved to a temporary slot. releaseConsumed gives back both kinds of storage once their
 * records are consumed.
 */
#include "Proto_CorvaneSession/StateEngineRD_SessionRaw.hpp"

#include "Logger.hpp"
#include "QVException.hpp"

#include <algorithm>

namespace vextro {

// The sequence number grows by one for each record, which RecvQueueCursor relies on to count
// removed records. An empty payload gets a null pointer, so no reader depends on an address
// without bytes.
inline SessionRawSeqRD_t& StateEngineRD_SessionRaw::appendPathlessRecord(SessionRawQueue_t& queue,
                                                                         const uint8_t* payload, uint32_t length,
                                                                         uint16_t bufferIndex) {
  SessionRawSeqRD_t& record = queue.emplace_back();
  record.messageType = m_header.messageType;
  record.replyTag = m_header.replyTag;
  record.payloadLength = length;
  record.payload = length > 0 ? payload : nullptr;
  record.sequence = m_recordCounter++;
  record.bufferIndex = bufferIndex;
  return record;
}

// Returns true when a record refers to the buffer: the caller must then keep it under this index
// until releaseConsumed hands the index back. On false the buffer is already reset and can be
// filled again.
bool StateEngineRD_SessionRaw::process(ReceiveBufferState& buffer, SessionRawQueue_t& queue, uint16_t index) {
  m_bufferIndex = index;
  while (buffer.cursor < buffer.received) {
    switch (m_state) {
    case State::header:
      // stepHeader takes over what the shortcut leaves: blocks with a path, without a payload,
      // with a bad length or cut off by the buffer's end.
      if (!takeWholeBlocks(buffer, queue)) {
        stepHeader(buffer, queue);
      }
      break;
    case State::splitHeader:
      stepSplitHeader(buffer, queue);
      break;
    case State::pathLengthLow:
      // The two length bytes have a state each because a buffer may end between them.
      m_pathRemaining = buffer.data[buffer.cursor++];
      m_state = State::pathLengthHigh;
      break;
    case State::pathLengthHigh:
      stepPathLengthHigh(buffer, queue);
      break;
    case State::path:
      stepPath(buffer, queue);
      break;
    case State::payload:
      stepPayload(buffer, queue);
      break;
    }
  }
  if (m_referenced) {
    m_referenced = false;
    return true;
  }
  buffer.received = 0;
  buffer.cursor = 0;
  return false;
}

void StateEngineRD_SessionRaw::takeHeader(const uint8_t* bytes) {
  m_header = decodeBlockHeader(bytes);
  // Without this, a block that has no path would inherit the path of the block before it.
  m_path.clear();
}

bool StateEngineRD_SessionRaw::takeWholeBlocks(ReceiveBufferState& buffer, SessionRawQueue_t& queue) {
  const uint8_t* const data = buffer.data.data();
  const size_t received = buffer.received;
  size_t cursor = buffer.cursor;
  const size_t first = cursor;
  m_path.clear();
  // One loop over the blocks of a buffer: a stream of single samples
  // brings thousands of them per receive.
  while (received - cursor >= blockHeaderSize) {
    const uint8_t* start = data + cursor;
    // Decoded straight into the member, which the step by step path would
    // set to the same: a local copy kept across the call below and then
    // copied as a whole is reloaded wider than it was stored, a stall per
    // block.
    m_header = decodeBlockHeader(start);
    const uint32_t length = m_header.blockLength;
    // Leaving here does not move the cursor, so stepHeader decodes the same header again. With
    // blocks of 40, 40 and 30 bytes in a buffer of 100, two records are appended and the cursor
    // stops at 80.
    if (length <= blockHeaderSize || length > received - cursor || messageTypeCarriesPath(m_header.messageType)) {
      break;
    }
    appendPathlessRecord(queue, start + blockHeaderSize, length - static_cast<uint32_t>(blockHeaderSize),
                         m_bufferIndex);
    cursor += length;
  }
  buffer.cursor = cursor;
  // False tells process to take a single step instead; claiming progress here would make its loop
  // spin forever.
  if (cursor == first) {
    return false;
  }
  m_referenced = true;
  return true;
}

void StateEngineRD_SessionRaw::stepHeader(ReceiveBufferState& buffer, SessionRawQueue_t& queue) {
  // The count still holds the size of the last payload; left as it is, stepPayload would treat the
  // new payload as already begun.
  m_accumulated = 0;
  const size_t remaining = buffer.received - buffer.cursor;
  const uint8_t* start = buffer.data.data() + buffer.cursor;
  if (remaining >= blockHeaderSize) {
    takeHeader(start);
    buffer.cursor += blockHeaderSize;
    decideAfterHeader(queue);
  } else {
    m_headerAccumulator.assign(start, start + remaining);
    buffer.cursor = buffer.received;
    m_state = State::splitHeader;
  }
}

// May run several times for one header, since a buffer can bring as little as one byte of it.
void StateEngineRD_SessionRaw::stepSplitHeader(ReceiveBufferState& buffer, SessionRawQueue_t& queue) {
  const size_t missing = blockHeaderSize - m_headerAccumulator.size();
  const size_t taken = std::min(missing, buffer.received - buffer.cursor);
  const uint8_t* start = buffer.data.data() + buffer.cursor;
  m_headerAccumulator.insert(m_headerAccumulator.end(), start, start + taken);
  buffer.cursor += taken;
  if (m_headerAccumulator.size() == blockHeaderSize) {
    takeHeader(m_headerAccumulator.data());
    decideAfterHeader(queue);
  }
}

// The length is checked before anything is computed from it: a value below the header size would
// wrap around in payloadSize, and the upper limit bounds what stepPayload reserves.
void StateEngineRD_SessionRaw::decideAfterHeader(SessionRawQueue_t& queue) {
  const uint32_t length = m_header.blockLength;
  if (length < blockHeaderSize) {
    framingError("Block length " + std::to_string(length) +
                 " is below the header size. Serious protocol error.");
  }
  if (length > maxReceivedBlockLength) {
    framingError("Block length " + std::to_string(length) + " is above the limit of " +
                 std::to_string(maxReceivedBlockLength) + " bytes. Serious protocol error.");
  }
  if (length == blockHeaderSize) {
    // The record is appended at once because process only steps while bytes remain; waiting for
    // the payload state would hold it back until the next block arrives.
    appendRecordInPlace(queue, nullptr, 0);
    m_state = State::header;
  } else if (!messageTypeCarriesPath(m_header.messageType)) {
    m_state = State::payload;
  } else if (length >= blockPathHeaderSize) {
    m_state = State::pathLengthLow;
  } else {
    framingError("Illegal path length detected. Serious protocol error.");
  }
}

void StateEngineRD_SessionRaw::stepPathLengthHigh(ReceiveBufferState& buffer, SessionRawQueue_t& queue) {
  // The low byte came first: 0x14 followed by 0x01 gives 0x0114, a path of 276 bytes.
  m_pathRemaining = static_cast<uint16_t>(m_pathRemaining | (buffer.data[buffer.cursor++] << 8));
  const uint64_t pathLength = m_pathRemaining;
  // Ensures that the path fits into the block, so that the subtraction in payloadSize cannot wrap.
  if (m_header.blockLength < pathLength + blockPathHeaderSize) {
    framingError("Block length too short. Serious protocol error.");
  }
  if (pathLength == 0 && m_header.blockLength == blockPathHeaderSize) {
    appendRecordInPlace(queue, nullptr, 0);
    m_state = State::header;
  } else {
    m_state = pathLength > 0 ? State::path : State::payload;
  }
}

// Collects the path over as many buffers as it takes; m_pathRemaining counts down to 0.
void StateEngineRD_SessionRaw::stepPath(ReceiveBufferState& buffer, SessionRawQueue_t& queue) {
  const size_t taken = std::min<size_t>(m_pathRemaining, buffer.received - buffer.cursor);
  const char* start = reinterpret_cast<const char*>(buffer.data.data() + buffer.cursor);
  m_path.append(start, taken);
  buffer.cursor += taken;
  m_pathRemaining = static_cast<uint16_t>(m_pathRemaining - taken);
  if (m_pathRemaining > 0) {
    return;
  }
  if (m_header.blockLength == m_path.size() + blockPathHeaderSize) {
    appendRecordInPlace(queue, nullptr, 0);
    m_state = State::header;
  } else {
    m_state = State::payload;
  }
}

// Valid only once the path is complete, because it subtracts the collected path and its two length
// bytes: a path of 20 characters takes 22 bytes off.
uint32_t StateEngineRD_SessionRaw::payloadSize() const {
  uint32_t size = m_header.blockLength - static_cast<uint32_t>(blockHeaderSize);
  if (messageTypeCarriesPath(m_header.messageType)) {
    size -= static_cast<uint32_t>(2 + m_path.size());
  }
  return size;
}

// The payload state is entered only with at least one byte to come, so a count of 0 means that
// nothing was taken yet. Of 300 bytes with 100 in this buffer, 100 are gathered; from the next
// buffer 200 are taken and the rest is left for the next header.
void StateEngineRD_SessionRaw::stepPayload(ReceiveBufferState& buffer, SessionRawQueue_t& queue) {
  const uint32_t size = payloadSize();
  const size_t remaining = buffer.received - buffer.cursor;
  const uint8_t* start = buffer.data.data() + buffer.cursor;
  if (m_accumulated == 0 && size <= remaining) {
    appendRecordInPlace(queue, start, size);
    buffer.cursor += size;
    m_accumulated = size;
  } else if (m_accumulated == 0) {
    m_payloadAccumulator.clear();
    m_payloadAccumulator.reserve(size);
    m_payloadAccumulator.insert(m_payloadAccumulator.end(), start, start + remaining);
    buffer.cursor += remaining;
    m_accumulated = remaining;
  } else {
    const size_t taken = std::min<size_t>(size - m_accumulated, remaining);
    m_payloadAccumulator.insert(m_payloadAccumulator.end(), start, start + taken);
    buffer.cursor += taken;
    m_accumulated += taken;
    if (m_accumulated == size) {
      appendGatheredRecord(queue);
    }
  }
  if (m_accumulated == size) {
    m_state = State::header;
  }
}

// A non-zero result lets the caller receive that many bytes directly through
// missingPayloadDestination, bypassing a receive buffer.
size_t StateEngineRD_SessionRaw::missingPayload() const {
  return m_state == State::payload ? payloadSize() - m_accumulated : 0;
}

// The accumulator grows to its full size without zeroing the new part, and the bytes gathered so
// far stay in front. The caller fills exactly missingPayload() bytes and then calls
// completePayload, before process sees more data, because stepPayload appends at the accumulator's
// end.
uint8_t* StateEngineRD_SessionRaw::missingPayloadDestination() {
  if (m_accumulated == 0) {
    m_payloadAccumulator.clear();
  }
  m_payloadAccumulator.resize(payloadSize(), boost::container::default_init);
  return m_payloadAccumulator.data() + m_accumulated;
}

void StateEngineRD_SessionRaw::completePayload(SessionRawQueue_t& queue) {
  m_accumulated = payloadSize();
  appendGatheredRecord(queue);
  m_state = State::header;
}

// The record carries the slot number as its buffer index, so the receive buffers that brought the
// pieces are not referenced and can be reused.
void StateEngineRD_SessionRaw::appendGatheredRecord(SessionRawQueue_t& queue) {
  const uint32_t size = static_cast<uint32_t>(m_payloadAccumulator.size());
  const uint16_t slot = m_temporary.swapIn(m_payloadAccumulator);
  appendRecord(queue, m_temporary.slot(slot).data(), size, slot);
}

void StateEngineRD_SessionRaw::appendRecord(SessionRawQueue_t& queue, const uint8_t* payload, uint32_t length,
                                            uint16_t bufferIndex) {
  SessionRawSeqRD_t& record = appendPathlessRecord(queue, payload, length, bufferIndex);
  if (!m_path.empty()) {
    // The record gets its own copy, since m_path is cleared for the next block.
    record.path = std::make_shared<const std::string>(m_path);
  }
}

void StateEngineRD_SessionRaw::appendRecordInPlace(SessionRawQueue_t& queue, const uint8_t* payload,
                                                   uint32_t length) {
  appendRecord(queue, payload, length, m_bufferIndex);
  // Also set for records without a payload: they carry the buffer's index, and releaseConsumed
  // will hand it back.
  m_referenced = true;
}

void StateEngineRD_SessionRaw::framingError(const std::string& text) {
  QV_LOG(error) << text;
  QV_THROW(QVIOInternalException(text));
}

// Neighbouring records with the same buffer index form a run, and its storage is released only
// when each of them is consumed. With indexes 3, 3, 4 and only the last record consumed, 4 is
// released but its record stays queued behind the live ones.
void StateEngineRD_SessionRaw::releaseConsumed(SessionRawQueue_t& queue,
                                               const std::function<void(uint16_t)>& releaseReceiveBuffer) {
  // Iterators, not indexes: each index goes through the deque's block map.
  const auto end = queue.end();
  auto runStart = queue.begin();
  while (runStart != end) {
    const uint16_t bufferIndex = runStart->bufferIndex;
    bool releasable = true;
    auto runEnd = runStart;
    for (; runEnd != end && runEnd->bufferIndex == bufferIndex; ++runEnd) {
      const uint16_t flags = runEnd->flags;
      // A run released earlier may still be in the queue; this test keeps its storage from being
      // released twice.
      releasable =
          releasable && (flags & SessionRawSeqRD_t::consumed) && !(flags & SessionRawSeqRD_t::released);
    }
    if (releasable) {
      if (TemporaryBuffers::isTemporary(bufferIndex)) {
        m_temporary.release(bufferIndex);
      } else {
        releaseReceiveBuffer(bufferIndex);
      }
      for (auto it = runStart; it != runEnd; ++it) {
        // From here on the payload pointer must not be read, even though the record may stay in
        // the queue.
        it->flags |= SessionRawSeqRD_t::released;
      }
    }
    runStart = runEnd;
  }
  // Only released records at the front are removed, so the sequence numbers in the queue stay
  // without gaps for RecvQueueCursor.
  const auto kept = std::find_if(queue.begin(), end, [](const SessionRawSeqRD_t& record) {
    return (record.flags & SessionRawSeqRD_t::released) == 0;
  });
  queue.erase(queue.begin(), kept);
}

} // namespace vextro
