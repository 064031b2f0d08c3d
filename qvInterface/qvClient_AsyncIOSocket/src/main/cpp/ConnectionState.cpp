/*
 * Creates the connection implementation behind its interface and keeps the text of the last error,
 * which setLastError stores and getLastError copies out.
 */
#include "ConnectionState.hpp"

#include "ConnectionStateImpl.hpp"
#include "QVException.hpp"

#include <algorithm>
#include <cstring>

namespace vextro {

std::unique_ptr<ConnectionState> ConnectionState::create() {
  return std::make_unique<ConnectionStateImpl>();
}

ConnectionState::~ConnectionState() {
  m_magic = 0;
}

void ConnectionState::getLastError(char* buffer, uint32_t capacity) const {
  if (capacity == 0) {
    QV_THROW(QVAPILengthException());
  }
  // One byte is kept for the terminator: "abcdef" with capacity 4 yields "abc", and the length
  // exception follows.
  const size_t copied = std::min<size_t>(m_lastError.size(), capacity - 1);
  std::memcpy(buffer, m_lastError.data(), copied);
  buffer[copied] = '\0';
  if (m_lastError.size() >= capacity) {
    QV_THROW(QVAPILengthException());
  }
}

void ConnectionState::setLastError(const std::string& text) noexcept {
  try {
    m_lastError = text;
  } catch (...) {
    // Keeping the last error is best effort.
  }
}

} // namespace vextro
