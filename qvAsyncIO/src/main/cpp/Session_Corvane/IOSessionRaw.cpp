/*
 * Forwards the session's public calls to an `IOSessionRawImpl` that it owns through a unique
 * pointer, adding no checks or state of its own. Errors and return values pass through unchanged.
 */
#include "Session_Corvane/IOSessionRaw.hpp"

#include "Session_Corvane/IOSessionRawImpl.hpp"

namespace vextro {

IOSessionRaw::IOSessionRaw(const boost::asio::ip::tcp::endpoint& endpoint,
                           std::chrono::milliseconds transferTimeout)
    : m_impl(std::make_unique<IOSessionRawImpl>(endpoint, transferTimeout)) {}

// Defaulted here, where `IOSessionRawImpl` is a complete type, as the unique pointer needs to
// delete it.
IOSessionRaw::~IOSessionRaw() = default;

std::string IOSessionRaw::readLine(size_t maxLength, std::chrono::milliseconds timeout) {
  return m_impl->readLine(maxLength, timeout);
}

void IOSessionRaw::transfer(const char* text, uint32_t length) {
  m_impl->transfer(text, length);
}

void IOSessionRaw::transfer(uint16_t messageType, uint16_t replyTag, std::vector<uint8_t>& payload) {
  m_impl->transfer(messageType, replyTag, payload);
}

void IOSessionRaw::transferPacked(uint16_t messageType, uint16_t replyTag,
                                  const std::vector<uint8_t>& payload) {
  m_impl->transferPacked(messageType, replyTag, payload);
}

// The payload bytes must be written through the returned pointer before the next append or flush,
// which may move them or start sending them.
uint8_t* IOSessionRaw::transferPacked(uint16_t messageType, uint16_t replyTag, uint32_t payloadSize) {
  return m_impl->transferPacked(messageType, replyTag, payloadSize);
}

void IOSessionRaw::flush() {
  m_impl->flush();
}

size_t IOSessionRaw::read(SessionRawQueue_t& queue) {
  return m_impl->read(queue);
}

void IOSessionRaw::waitForData(std::chrono::milliseconds timeout) {
  m_impl->waitForData(timeout);
}

bool IOSessionRaw::sendQueueFull() {
  return m_impl->sendQueueFull();
}

bool IOSessionRaw::ended() const {
  return m_impl->ended();
}

} // namespace vextro
