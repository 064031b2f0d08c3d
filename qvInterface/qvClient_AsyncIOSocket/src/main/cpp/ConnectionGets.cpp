/*
 * Fetches single node values by blocking round trips: a path request goes out, a reply under its
 * tag gives the number of matching nodes, and a data record under the same tag carries the value.
 * The typed getters check the record's type and count first, then step over the path and, where
 * there is one, the timestamp. They read through a cursor into the received payload, so the value
 * must be taken before the engine pumps again. The poll-data variants read no value here.
 */
#include "APIDeserializer.hpp"
#include "ConnectionStateImpl.hpp"
#include "NumericConversion.hpp"
#include "QVException.hpp"

#include <cstring>

namespace vextro {

namespace {

using APIDeserializer::read;

/// The value record that follows the count of a get reply, read up to its
/// path; the value's bytes follow at `cursor`.
struct ValueRecord {
  uint16_t valueType = 0;
  uint32_t count = 0;
  const uint8_t* cursor = nullptr;
  const uint8_t* end = nullptr;

  void skipPath() { APIDeserializer::readString(cursor, end); }
};

uint16_t sendPathRequest(RequestEngine& engine, uint16_t type, const std::string& path) {
  engine.checkConnected();
  engine.clearMessage();
  encodePathRequest(engine.message(), path);
  return engine.sendRequest(type, path);
}

/// The get reply: exactly one node must match.
void readMatchCount(RequestEngine& engine, uint16_t tag, const std::string& path) {
  const SessionRawSeqRD_t& reply = engine.pollAndWaitForMsgRef(tag, replyTimeout);
  if (reply.messageType != MSG_GET_REPLY) {
    engine.reportCommandError(reply);
  }
  // No match and several matches both end in the same not-found error.
  if (decodeCount(reply.payload, reply.payloadLength) != 1) {
    QV_THROW(QVAPINotFoundException(path));
  }
}

/// Valid until the next pump of the engine.
ValueRecord readValueRecord(RequestEngine& engine, uint16_t tag) {
  const SessionRawSeqRD_t& record = engine.pollAndWaitForMsgRef(tag, replyTimeout);
  if (record.messageType != MSG_DATA) {
    engine.reportCommandError(record);
  }
  ValueRecord value;
  value.cursor = record.payload;
  value.end = record.payload + record.payloadLength;
  value.valueType = read<uint16_t>(value.cursor, value.end);
  value.count = read<uint32_t>(value.cursor, value.end);
  return value;
}

ValueRecord getValueRecord(RequestEngine& engine, const std::string& path) {
  const uint16_t tag = sendPathRequest(engine, MSG_GET, path);
  readMatchCount(engine, tag, path);
  return readValueRecord(engine, tag);
}

// Relies on the order of the type codes: VT_DOUBLE_TS and every code above it count as carrying a
// timestamp.
bool isTimestamped(uint16_t valueType) {
  return valueType >= VT_DOUBLE_TS;
}

} // namespace

void ConnectionStateImpl::getDoubleData(const std::string& path, QVDoubleData& value) {
  getDoubleIntegerData(path, &value, nullptr);
}

void ConnectionStateImpl::getIntegerData(const std::string& path, QVIntegerData& value) {
  getDoubleIntegerData(path, nullptr, &value);
}

// Either target may be null and is then skipped. The type in the record decides how the bytes are
// read; conversion to the requested type comes afterwards.
void ConnectionStateImpl::getDoubleIntegerData(const std::string& path, double* asDouble,
                                               int64_t* asInteger) {
  ValueRecord record = getValueRecord(m_engine, path);
  const uint16_t type = record.valueType;
  if (type != VT_DOUBLE && type != VT_INTEGER && type != VT_DOUBLE_TS && type != VT_INTEGER_TS) {
    QV_THROW(QVException("Illegal data type during processing of get command data."));
  }
  if (record.count != 1) {
    QV_THROW(QVException("A get command should only return a single value."));
  }
  record.skipPath();
  // The eight timestamp bytes lie between path and value; they are read only to move the cursor
  // and then dropped.
  if (isTimestamped(type)) {
    read<uint64_t>(record.cursor, record.end);
  }
  if (type == VT_DOUBLE || type == VT_DOUBLE_TS) {
    const double value = read<double>(record.cursor, record.end);
    if (asDouble != nullptr) {
      *asDouble = value;
    }
    if (asInteger != nullptr) {
      *asInteger = truncateToInteger(value);
    }
  } else {
    const int64_t value = read<int64_t>(record.cursor, record.end);
    // Integers beyond 2^53 can lose their lowest digits here: 9007199254740993 is stored as
    // 9007199254740992.
    if (asDouble != nullptr) {
      *asDouble = static_cast<double>(value);
    }
    if (asInteger != nullptr) {
      *asInteger = value;
    }
  }
}

void ConnectionStateImpl::getComplexData(const std::string& path, std::complex<double>& value) {
  ValueRecord record = getValueRecord(m_engine, path);
  if (record.valueType != VT_COMPLEX) {
    QV_THROW(
        QVException("Illegal data type during processing of complex get command data. Complex data is only "
                    "supported for complex node types."));
  }
  if (record.count != 1) {
    QV_THROW(QVException("A get command should only return a single value."));
  }
  record.skipPath();
  read<uint64_t>(record.cursor, record.end);
  const double real = read<double>(record.cursor, record.end);
  const double imaginary = read<double>(record.cursor, record.end);
  value = std::complex<double>(real, imaginary);
}

// With a capacity of 10 the largest value accepted has 8 bytes. Capacity 0 needs its own test,
// because capacity - 1 would wrap to 4294967295 and let nearly every size through.
void ConnectionStateImpl::getBinaryData(const std::string& path, uint8_t* buffer, uint32_t& length,
                                        uint32_t capacity) {
  m_engine.checkConnected();
  if (buffer == nullptr && capacity != 0) {
    QV_THROW(QVAPINullPointerException());
  }
  ValueRecord record = getValueRecord(m_engine, path);
  if (record.valueType != VT_BYTE_ARRAY && record.valueType != VT_BYTE_ARRAY_TS) {
    QV_THROW(QVException("Illegal data type of reply of binary get command."));
  }
  if (record.count != 1) {
    QV_THROW(QVException("The binary get command should only return a single value."));
  }
  record.skipPath();
  if (isTimestamped(record.valueType)) {
    read<uint64_t>(record.cursor, record.end);
  }
  const uint32_t size = read<uint32_t>(record.cursor, record.end);
  // Set ahead of the capacity test, so a caller that gets the length error still learns the size
  // of the value.
  length = size;
  // Two bytes to spare: callers terminate texts behind the value.
  if (capacity == 0 || size >= capacity - 1) {
    QV_THROW(QVAPILengthException());
  }
  if (static_cast<size_t>(record.end - record.cursor) < size) {
    reportCorruptedData();
  }
  if (size != 0) {
    std::memcpy(buffer, record.cursor, size);
  }
}

// Copies the first `size` bytes behind the path just as they arrived, with no step over a
// timestamp. A record of another type or count is reported as not found, and one too short as
// corrupted.
void ConnectionStateImpl::getSample(const std::string& path, void* buffer, uint32_t size,
                                    uint16_t valueType) {
  m_engine.checkConnected();
  if (buffer == nullptr && size != 0) {
    QV_THROW(QVAPINullPointerException());
  }
  ValueRecord record = getValueRecord(m_engine, path);
  if (record.valueType != valueType || record.count != 1) {
    QV_THROW(QVAPINotFoundException(path));
  }
  record.skipPath();
  if (static_cast<size_t>(record.end - record.cursor) < size) {
    reportCorruptedData();
  }
  // A null buffer is accepted with size 0, and memcpy must not be given a null pointer even for no
  // bytes.
  if (size != 0) {
    std::memcpy(buffer, record.cursor, size);
  }
}

void ConnectionStateImpl::getValueAsPollData(const std::string& path) {
  const uint16_t tag = sendPathRequest(m_engine, MSG_GET_AS_POLL_DATA, path);
  readMatchCount(m_engine, tag, path);
}

// Returns true when the request was only sent and false when it was already completed by the
// blocking call. In the blocking case `callerTag` goes unused.
bool ConnectionStateImpl::getValueAsPollDataAsync(const std::string& path, uint32_t callerTag) {
  if (m_legacyServer) {
    getValueAsPollData(path);
    return false;
  }
  m_engine.checkConnected();
  m_engine.clearMessage();
  encodeAsyncPathRequest(m_engine.message(), path, callerTag);
  m_engine.sendUntagged(MSG_GET_AS_POLL_DATA_ASYNC);
  return true;
}

} // namespace vextro
