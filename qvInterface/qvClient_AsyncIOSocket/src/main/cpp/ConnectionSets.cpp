/*
 * Writes node values over a connection and, where the mode asks for it, waits for the server's
 * answer. Each setter checks the connection and any pointers, clears the engine's shared message
 * buffer, encodes path and value into it and lets sendSet pass it on. A tag of 0 from sendSet
 * means that nobody waits; other tags go to a reply reader, which takes one MSG_SET_REPLY with a
 * record count and then that many MSG_DATA records under the same tag.
 */
#include "APIDeserializer.hpp"
#include "ConnectionStateImpl.hpp"
#include "NumericConversion.hpp"
#include "QVException.hpp"

namespace vextro {

namespace {

using APIDeserializer::read;

constexpr uint16_t complexNodeCode = 0x801C;

[[noreturn]] void reportComplexNode(const std::string& path) {
  QV_THROW(QVException("Writing to the complex node '" + path +
                       "' with set double or integer is not supported. Use setComplex instead."));
}

// A double set may be answered with an integer record, so the value is converted. Beyond 2^53 that
// rounds: 9007199254740993 becomes 9007199254740992.
double reportedAsDouble(uint16_t valueType, double real, int64_t integer) {
  return valueType == VT_INTEGER ? static_cast<double>(integer) : real;
}

} // namespace

// Returns the tag to wait for, or 0 when the caller must not wait; nextReplyTag never yields 0, so
// the two cannot be confused. An asynchronous set is sent at once and its tag is dropped, so an
// error reply surfaces later as a stray error in the engine.
uint16_t ConnectionStateImpl::sendSet(uint16_t plainType, uint16_t syncType, const std::string& path,
                                      SetValueMode_enum mode) {
  if (mode == SET_MODE_ASYNC) {
    m_engine.sendRequest(plainType, path);
    return 0;
  }
  // Queued without a flush. On a legacy server this branch is skipped, and a transaction set is
  // sent with the plain type and waited for.
  if (mode == SET_MODE_TRANSACTION && !m_legacyServer) {
    m_engine.queueRequest(plainType, path);
    m_engine.checkTransactionErrors();
    return 0;
  }
  return m_engine.sendRequest(mode == SET_MODE_SYNC ? syncType : plainType, path);
}

ConnectionStateImpl::ReportedValue
ConnectionStateImpl::processSetNumericReply(uint16_t tag, const std::string& path, QVValueType_enum setType) {
  const bool realSet = setType != VT_COMPLEX;
  uint32_t records = 0;
  {
    // The inner scope ends the use of this reference before the next wait reads more into the
    // queue; only the count is carried out.
    const SessionRawSeqRD_t& reply = m_engine.pollAndWaitForMsgRef(tag, replyTimeout);
    if (reply.messageType == MSG_ERROR) {
      const uint16_t code = APIDeserializer::errorCode(reply);
      if (code == complexNodeCode && realSet) {
        reportComplexNode(path);
      }
      QV_THROW(QVAPIServerException(code));
    }
    if (reply.messageType != MSG_SET_REPLY) {
      m_engine.reportUnexpectedReply();
    }
    records = decodeCount(reply.payload, reply.payloadLength);
  }
  if (records == 0) {
    QV_THROW(QVAPINotFoundException(path));
  }
  ReportedValue first;
  // All announced records are taken and checked although only the first is returned; skipped ones
  // would stay unconsumed in the queue under this tag.
  for (uint32_t i = 0; i < records; ++i) {
    const SessionRawSeqRD_t& record = m_engine.pollAndWaitForMsgRef(tag, replyTimeout);
    if (record.messageType != MSG_DATA) {
      m_engine.reportCommandError(record);
    }
    const uint8_t* cursor = record.payload;
    const uint8_t* end = record.payload + record.payloadLength;
    // The fields must be read in wire order, since each read moves the cursor: type, count, a
    // string, then the value.
    const uint16_t type = read<uint16_t>(cursor, end);
    if (type == VT_COMPLEX && realSet) {
      reportComplexNode(path);
    }
    if (type != VT_DOUBLE && type != VT_INTEGER && type != VT_COMPLEX) {
      QV_THROW(QVException("Illegal data type in numeric reply during processing of set command."));
    }
    if (read<uint32_t>(cursor, end) != 1) {
      QV_THROW(QVException("A set command should only return a single value as reply."));
    }
    APIDeserializer::readString(cursor, end);
    ReportedValue value;
    value.valueType = type;
    if (type == VT_INTEGER) {
      value.integer = read<int64_t>(cursor, end);
    } else {
      // A complex record has a 64-bit field, unused here, ahead of its two doubles; it must be
      // read to reach the real part.
      if (type == VT_COMPLEX) {
        read<uint64_t>(cursor, end);
      }
      value.real = read<double>(cursor, end);
      if (type == VT_COMPLEX) {
        value.imaginary = read<double>(cursor, end);
      }
    }
    if (i == 0) {
      first = value;
    }
  }
  return first;
}

double ConnectionStateImpl::setDoubleData(const std::string& path, const double* value,
                                          SetValueMode_enum mode) {
  m_engine.checkConnected();
  if (value == nullptr) {
    QV_THROW(QVAPINullPointerException());
  }
  // The encoders append, so leftovers of an earlier request would become part of this one.
  m_engine.clearMessage();
  encodeSetDouble(m_engine.message(), path, *value);
  const uint16_t tag = sendSet(MSG_SET_DOUBLE, MSG_SYNC_SET_DOUBLE, path, mode);
  if (tag == 0) {
    return *value;
  }
  const ReportedValue set = processSetNumericReply(tag, path, VT_DOUBLE);
  return reportedAsDouble(set.valueType, set.real, set.integer);
}

int64_t ConnectionStateImpl::setIntegerData(const std::string& path, const int64_t* value,
                                            SetValueMode_enum mode) {
  m_engine.checkConnected();
  if (value == nullptr) {
    QV_THROW(QVAPINullPointerException());
  }
  m_engine.clearMessage();
  encodeSetInteger(m_engine.message(), path, *value);
  const uint16_t tag = sendSet(MSG_SET_INTEGER, MSG_SYNC_SET_INTEGER, path, mode);
  if (tag == 0) {
    return *value;
  }
  const ReportedValue set = processSetNumericReply(tag, path, VT_INTEGER);
  return set.valueType == VT_INTEGER ? set.integer : truncateToInteger(set.real);
}

void ConnectionStateImpl::setComplexData(const std::string& path, SetValueMode_enum mode, double real,
                                         double imaginary) {
  m_engine.checkConnected();
  m_engine.clearMessage();
  encodeSetComplex(m_engine.message(), path, real, imaginary);
  const uint16_t tag = sendSet(MSG_SET_COMPLEX, MSG_SYNC_SET_COMPLEX, path, mode);
  if (tag != 0) {
    processSetNumericReply(tag, path, VT_COMPLEX);
  }
}

void ConnectionStateImpl::setBinaryData(const std::string& path, const uint8_t* bytes, const uint32_t* length,
                                        uint32_t, SetValueMode_enum mode) {
  m_engine.checkConnected();
  // A null data pointer is accepted for an empty write, where the length is 0.
  if (length == nullptr || (bytes == nullptr && *length != 0)) {
    QV_THROW(QVAPINullPointerException());
  }
  m_engine.clearMessage();
  encodeSetBytes(m_engine.message(), path, bytes, *length);
  const uint16_t tag = sendSet(MSG_SET_BYTES, MSG_SYNC_SET_BYTES, path, mode);
  if (tag != 0) {
    processSetBytesReply(tag, path, *length);
  }
}

void ConnectionStateImpl::processSetBytesReply(uint16_t tag, const std::string& path, uint32_t length) {
  uint32_t records = 0;
  {
    const SessionRawSeqRD_t& reply = m_engine.pollAndWaitForMsgRef(tag, replyTimeout);
    if (reply.messageType != MSG_SET_REPLY) {
      m_engine.reportCommandError(reply);
    }
    records = decodeCount(reply.payload, reply.payloadLength);
  }
  if (records == 0) {
    QV_THROW(QVAPINotFoundException(path));
  }
  for (uint32_t i = 0; i < records; ++i) {
    const SessionRawSeqRD_t& record = m_engine.pollAndWaitForMsgRef(tag, replyTimeout);
    if (record.messageType != MSG_DATA) {
      m_engine.reportCommandError(record);
    }
    const uint8_t* cursor = record.payload;
    const uint8_t* end = record.payload + record.payloadLength;
    const uint16_t type = read<uint16_t>(cursor, end);
    const uint32_t count = read<uint32_t>(cursor, end);
    if (type != VT_INTEGER) {
      QV_THROW(QVException("Illegal data type of reply of the binary set command."));
    }
    if (count != 1) {
      QV_THROW(QVException("The binary set command should only return a single value."));
    }
    APIDeserializer::readString(cursor, end);
    // The reply must repeat the number of bytes sent: a write of 5 bytes needs the integer 5 in
    // each record.
    if (read<int64_t>(cursor, end) != static_cast<int64_t>(length)) {
      QV_THROW(QVAPIInternalException());
    }
  }
}

} // namespace vextro
