/*
 * Reads one value per call: the request is logged, the client fills a local variable, and that is
 * returned by value. Byte and string reads share m_byteBuffer through readBinary(), so each read
 * overwrites what the last one left there. The get-as-event calls return no value, since the
 * answer comes as an event.
 */
#include "CoreConnection/CoreConnection.hpp"

#include "CommandLog/CommandLogCodes.hpp"

#include <algorithm>

namespace vextro {

double CoreConnection::getDouble(const std::string& path) {
  m_writer.logPath(LOG_GET_DOUBLE, path);
  // This start value is what the caller gets if the client returns without writing one.
  double value = 0.0;
  m_client->getDoubleData(path, value);
  return value;
}

int64_t CoreConnection::getInt(const std::string& path) {
  m_writer.logPath(LOG_GET_INT, path);
  int64_t value = 0;
  m_client->getIntegerData(path, value);
  return value;
}

std::complex<double> CoreConnection::getComplex(const std::string& path) {
  m_writer.logPath(LOG_GET_COMPLEX, path);
  std::complex<double> value(0.0, 0.0);
  m_client->getComplexData(path, value);
  return value;
}

qvDemodSample CoreConnection::getSample(const std::string& path) {
  m_writer.logPath(LOG_GET_DEMOD, path);
  qvDemodSample sample;
  // The struct, its size and the value type describe the same sample and must be changed together.
  m_client->getSample(path, &sample, sizeof sample, VT_DEMOD_SAMPLE);
  return sample;
}

qvDioSample CoreConnection::getDIO(const std::string& path) {
  m_writer.logPath(LOG_GET_DIO, path);
  qvDioSample sample;
  m_client->getSample(path, &sample, sizeof sample, VT_DIO_SAMPLE);
  return sample;
}

qvAuxInSample CoreConnection::getAuxInSample(const std::string& path) {
  m_writer.logPath(LOG_GET_AUXIN, path);
  qvAuxInSample sample;
  m_client->getSample(path, &sample, sizeof sample, VT_AUXIN_SAMPLE);
  return sample;
}

// Does not log, so that getByte() and getString() can each log under their own code. The length
// starts at 0, so the result is empty if the client reports no bytes.
void CoreConnection::readBinary(const std::string& path, std::vector<uint8_t>& bytes) {
  uint32_t length = 0;
  m_client->getBinaryData(path, m_byteBuffer.data(), length, byteBufferSize);
  bytes.assign(m_byteBuffer.begin(), m_byteBuffer.begin() + length);
}

std::vector<uint8_t> CoreConnection::getByte(const std::string& path) {
  m_writer.logPath(LOG_GET_BYTE, path);
  std::vector<uint8_t> bytes;
  readBinary(path, bytes);
  return bytes;
}

std::string CoreConnection::getString(const std::string& path) {
  m_writer.logPath(LOG_GET_STRING, path);
  std::vector<uint8_t> bytes;
  readBinary(path, bytes);
  // The text ends before the first zero byte: 'a', 'b', 0, 'c' gives "ab". Without a zero byte all
  // of it is kept.
  return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t(0)));
}

void CoreConnection::getAsEvent(const std::string& path) {
  m_writer.logPath(LOG_GET_AS_EVENT, path);
  m_client->getValueAsPollData(path);
}

bool CoreConnection::getAsEventAsync(const std::string& path, uint32_t tag) {
  m_writer.logPath(LOG_GET_AS_EVENT, path);
  return m_client->getValueAsPollDataAsync(path, tag);
}

} // namespace vextro
