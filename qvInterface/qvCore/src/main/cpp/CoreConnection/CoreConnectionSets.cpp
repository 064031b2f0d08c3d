/*
 * Writes values to nodes, logging each request before the client gets it. A mode passed to the
 * client selects a plain, async, sync or transactional write. Bytes and strings share two helpers
 * that do not log, because their callers have done so under their own codes. The transactional
 * setters fall back to the plain ones when the client has no transactions, so callers can use one
 * sequence for either case.
 */
#include "CoreConnection/CoreConnection.hpp"

#include "CommandLog/CommandLogCodes.hpp"
#include "QVException.hpp"

#include <algorithm>
#include <limits>

namespace vextro {

namespace {

using Mode = ConnectionState::SetValueMode_enum;

// The client takes byte lengths as 32 bits: 4294967295 passes and 4294967296 throws. Without this
// check the casts in the callers would cut the latter to 0.
void checkLengthField(size_t size) {
  if (size > std::numeric_limits<uint32_t>::max()) {
    QV_THROW(QVAPILengthException());
  }
}

} // namespace

void CoreConnection::setDouble(const std::string& path, double value) {
  m_writer.logDouble(LOG_SET_DOUBLE, path, value);
  m_client->setDoubleData(path, &value, ConnectionState::SET_MODE_PLAIN);
}

void CoreConnection::asyncSetDouble(const std::string& path, double value) {
  // Same log code as the plain setter, so the log does not show that the write was async; the
  // integer, byte and string setters do likewise.
  m_writer.logDouble(LOG_SET_DOUBLE, path, value);
  m_client->setDoubleData(path, &value, ConnectionState::SET_MODE_ASYNC);
}

// Hands on the value returned by the client, which is what callers should use instead of the one
// they passed.
double CoreConnection::syncSetDouble(const std::string& path, double value) {
  m_writer.logDouble(LOG_SYNC_SET_DOUBLE, path, value);
  return m_client->setDoubleData(path, &value, ConnectionState::SET_MODE_SYNC);
}

void CoreConnection::setInt(const std::string& path, int64_t value) {
  m_writer.logInteger(LOG_SET_INT, path, value);
  m_client->setIntegerData(path, &value, ConnectionState::SET_MODE_PLAIN);
}

void CoreConnection::asyncSetInt(const std::string& path, int64_t value) {
  m_writer.logInteger(LOG_SET_INT, path, value);
  m_client->setIntegerData(path, &value, ConnectionState::SET_MODE_ASYNC);
}

int64_t CoreConnection::syncSetInt(const std::string& path, int64_t value) {
  m_writer.logInteger(LOG_SYNC_SET_INT, path, value);
  return m_client->setIntegerData(path, &value, ConnectionState::SET_MODE_SYNC);
}

void CoreConnection::setComplex(const std::string& path, double real, double imaginary) {
  m_writer.logComplex(LOG_SET_COMPLEX, path, real, imaginary);
  m_client->setComplexData(path, ConnectionState::SET_MODE_PLAIN, real, imaginary);
}

// Throws on an oversized length after the caller has logged the request, so such a write still
// appears in the log.
void CoreConnection::setByteImpl(const std::string& path, const std::vector<uint8_t>& bytes, Mode mode) {
  checkLengthField(bytes.size());
  const auto length = static_cast<uint32_t>(bytes.size());
  // Empty data is sent as a null pointer with length 0.
  m_client->setBinaryData(path, bytes.empty() ? nullptr : bytes.data(), &length, 0, mode);
}

// Replaces bytes with what the client leaves in the buffer. The data goes through m_byteBuffer
// because the answer may be longer than the input and needs the full capacity. Input that exceeds
// the buffer is refused before the copy, which would otherwise write past its end.
void CoreConnection::syncSetByteImpl(const std::string& path, std::vector<uint8_t>& bytes) {
  checkLengthField(bytes.size());
  if (bytes.size() > byteBufferSize) {
    QV_THROW(QVAPILengthException());
  }
  std::copy(bytes.begin(), bytes.end(), m_byteBuffer.begin());
  uint32_t length = static_cast<uint32_t>(bytes.size());
  m_client->setBinaryData(path, m_byteBuffer.data(), &length, byteBufferSize, ConnectionState::SET_MODE_SYNC);
  // The client has updated length by now; a value above byteBufferSize is cut to it to keep the
  // copy within the buffer.
  bytes.assign(m_byteBuffer.begin(), m_byteBuffer.begin() + std::min<size_t>(length, byteBufferSize));
}

void CoreConnection::setByte(const std::string& path, const std::vector<uint8_t>& bytes) {
  m_writer.logBytesEntry(LOG_SET_BYTE, path, bytes);
  setByteImpl(path, bytes, ConnectionState::SET_MODE_PLAIN);
}

void CoreConnection::asyncSetByte(const std::string& path, const std::vector<uint8_t>& bytes) {
  m_writer.logBytesEntry(LOG_SET_BYTE, path, bytes);
  setByteImpl(path, bytes, ConnectionState::SET_MODE_ASYNC);
}

void CoreConnection::syncSetByte(const std::string& path, std::vector<uint8_t>& bytes) {
  m_writer.logBytesEntry(LOG_SYNC_SET_BYTE, path, bytes);
  syncSetByteImpl(path, bytes);
}

void CoreConnection::setString(const std::string& path, const std::string& text) {
  m_writer.logStringEntry(LOG_SET_STRING, path, text);
  // Sends the characters without a terminating zero. Zero bytes inside the text are sent too,
  // although getString() would stop at the first.
  setByteImpl(path, std::vector<uint8_t>(text.begin(), text.end()), ConnectionState::SET_MODE_PLAIN);
}

void CoreConnection::asyncSetString(const std::string& path, const std::string& text) {
  m_writer.logStringEntry(LOG_SET_STRING, path, text);
  setByteImpl(path, std::vector<uint8_t>(text.begin(), text.end()), ConnectionState::SET_MODE_ASYNC);
}

void CoreConnection::syncSetString(const std::string& path, std::string& text) {
  m_writer.logStringEntry(LOG_SYNC_SET_STRING, path, text);
  std::vector<uint8_t> bytes(text.begin(), text.end());
  syncSetByteImpl(path, bytes);
  // The text becomes the returned bytes in full, with no cut at a zero byte as in getString().
  text.assign(bytes.begin(), bytes.end());
}

void CoreConnection::setVector(const std::string& path, const void* data, QVVectorElementType_enum elementType,
                               uint64_t count) {
  // The log call receives the element type and count but not the data itself.
  m_writer.logVector(LOG_SET_VECTOR, path, elementType, count);
  m_client->setVector(path, data, elementType, count, ConnectionState::SET_MODE_PLAIN);
}

// Does nothing and logs nothing without transaction support; the transactional setters then write
// at once. Where it is supported, the log list opened here takes the entries of those setters
// until endTransaction().
void CoreConnection::beginTransaction() {
  if (m_client->supportsTransactions()) {
    m_writer.beginList(LOG_TRANSACTION_BEGIN);
    m_client->beginTransaction();
  }
}

void CoreConnection::endTransaction() {
  if (m_client->supportsTransactions()) {
    m_writer.logCommand(LOG_TRANSACTION_END);
    m_client->endTransaction();
  }
}

void CoreConnection::transactionalSetDouble(const std::string& path, double value) {
  // Decided before logging, because setDouble() writes its own entry and the request would
  // otherwise be logged twice. The other transactional setters follow the same pattern.
  if (!m_client->supportsTransactions()) {
    setDouble(path, value);
    return;
  }
  m_writer.logListDouble(LOG_TRANSACTION_SET, path, value);
  m_client->setDoubleData(path, &value, ConnectionState::SET_MODE_TRANSACTION);
}

void CoreConnection::transactionalSetInt(const std::string& path, int64_t value) {
  if (!m_client->supportsTransactions()) {
    setInt(path, value);
    return;
  }
  m_writer.logListInteger(LOG_TRANSACTION_SET, path, value);
  m_client->setIntegerData(path, &value, ConnectionState::SET_MODE_TRANSACTION);
}

void CoreConnection::transactionalSetComplex(const std::string& path, double real, double imaginary) {
  if (!m_client->supportsTransactions()) {
    setComplex(path, real, imaginary);
    return;
  }
  m_writer.logListComplex(LOG_TRANSACTION_SET, path, real, imaginary);
  m_client->setComplexData(path, ConnectionState::SET_MODE_TRANSACTION, real, imaginary);
}

void CoreConnection::transactionalSetByte(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (!m_client->supportsTransactions()) {
    setByte(path, bytes);
    return;
  }
  // The list entry takes a string, so the bytes are copied into one; built from a range, it keeps
  // zero bytes.
  m_writer.logListString(LOG_TRANSACTION_SET, path, std::string(bytes.begin(), bytes.end()));
  setByteImpl(path, bytes, ConnectionState::SET_MODE_TRANSACTION);
}

void CoreConnection::transactionalSetVector(const std::string& path, const void* data,
                                            QVVectorElementType_enum elementType, uint64_t count) {
  if (!m_client->supportsTransactions()) {
    setVector(path, data, elementType, count);
    return;
  }
  m_writer.logListVector(LOG_TRANSACTION_SET, path, elementType, count);
  m_client->setVector(path, data, elementType, count, ConnectionState::SET_MODE_TRANSACTION);
}

} // namespace vextro
