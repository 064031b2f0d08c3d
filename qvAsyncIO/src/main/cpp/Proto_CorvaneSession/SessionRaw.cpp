/*
 * Reports corrupted session data and keeps a reader's queue position right while records leave the
 * front.
 */
#include "Proto_CorvaneSession/SessionRaw.hpp"

#include "Logger.hpp"
#include "QVException.hpp"

namespace vextro {

void reportCorruptedData() {
  static const char* const message =
      "Corrupted data detected in the communication between an API session and the data server.";
  QV_LOG(error) << message;
  QV_THROW(QVException(message));
}

void RecvQueueCursor::reset() {
  m_started = false;
  index = 0;
}

void RecvQueueCursor::update(const SessionRawQueue_t& queue) {
  if (queue.empty()) {
    index = 0;
    return;
  }
  const uint64_t front = queue.front().sequence;
  if (!m_started) {
    m_started = true;
    m_base = front;
    return;
  }
  // Sequence numbers rise by one per record: with base 10, index 3 and a new front of 12, the
  // index becomes 1.
  const uint64_t removed = front - m_base;
  index = removed < index ? index - removed : 0;
  m_base = front;
}

} // namespace vextro
