/*
 * Keeps events waiting in a queue so that they can be delivered later in order. Events held
 * normally join at the back, holdFirst puts one ahead of all that wait, and take empties the queue
 * from the front. Payloads are cut to QVEvent::maxDataSize on the way in, which is what lets take
 * copy them without another length check.
 */
#include "CoreConnection/HeldEvents.hpp"

#include <algorithm>
#include <cstring>

namespace vextro {

namespace {

std::vector<uint8_t> heldDataOf(const QVEvent& event) {
  return std::vector<uint8_t>(event.data, event.data + std::min(event.length, QVEvent::maxDataSize));
}

} // namespace

void HeldEvents::hold(const QVEvent& event) { hold(event.valueType, event.count, event.path, heldDataOf(event)); }

void HeldEvents::holdFirst(const QVEvent& event) {
  m_events.push_front(Held{event.valueType, event.count, event.path, heldDataOf(event)});
}

void HeldEvents::hold(uint32_t valueType, uint32_t count, const std::string& path, std::vector<uint8_t> data) {
  data.resize(std::min(data.size(), QVEvent::maxDataSize));
  m_events.push_back(Held{valueType, count, path, std::move(data)});
}

bool HeldEvents::take(QVEvent& event) {
  if (m_events.empty()) {
    return false;
  }
  const Held& held = m_events.front();
  event.valueType = held.valueType;
  event.count = held.count;
  const size_t pathLength = std::min(held.path.size(), QVEvent::maxPathLength);
  std::memcpy(event.path, held.path.data(), pathLength);
  event.path[pathLength] = '\0';
  if (!held.data.empty()) {
    std::memcpy(event.data, held.data.data(), held.data.size());
  }
  event.length = held.data.size();
  // The value must point into this event's own buffer, since the held copy is destroyed by the
  // pop.
  event.value = event.data;
  m_events.pop_front();
  return true;
}

} // namespace vextro
