/*
 * Sends subscribe, unsubscribe and get-as-event requests under a fresh tag and tracks each one
 * only if the client call returned true, so that its reply can later be matched by tag.
 */
#include "CoreConnection/CoreConnection.hpp"

namespace vextro {

// Wraps from 0xFFFFFFFF to 1 and skips 0, because a tracker lookup that yields tag 0 is read as no
// match.
uint32_t nextRequestTag(uint32_t tag) {
  return tag == 0xFFFFFFFF ? 1 : tag + 1;
}

uint32_t CoreConnection::nextTag() {
  m_requestTag = nextRequestTag(m_requestTag);
  return m_requestTag;
}

void CoreConnection::asyncSubscribe(const std::string& path) {
  const uint32_t tag = nextTag();
  if (subscribeAsync(path, tag)) {
    m_tracker.track(*m_clock, ASYNC_SUBSCRIBE, path, tag);
  }
}

void CoreConnection::asyncUnsubscribe(const std::string& path) {
  const uint32_t tag = nextTag();
  if (unsubscribeAsync(path, tag)) {
    m_tracker.track(*m_clock, ASYNC_UNSUBSCRIBE, path, tag);
  }
}

void CoreConnection::asyncGetAsEvent(const std::string& path) {
  const uint32_t tag = nextTag();
  if (getAsEventAsync(path, tag)) {
    m_tracker.track(*m_clock, ASYNC_GET_AS_EVENT, path, tag);
  }
}

} // namespace vextro
