#pragma once
// Streamed records that a node-tree get read while it waited for its own
// values, kept in arrival order for the next poll of the connection.

#include "QVEvent.hpp"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace vextro {

class HeldEvents {
public:
  /// Keeps a copy of the event's header and of the bytes its decode filled.
  void hold(const QVEvent& event);
  void hold(uint32_t valueType, uint32_t count, const std::string& path, std::vector<uint8_t> data);
  /// Keeps a copy of the event ahead of every kept one: it came before them.
  void holdFirst(const QVEvent& event);
  /// Moves the oldest kept event into `event`; false when none is kept.
  bool take(QVEvent& event);
  bool empty() const { return m_events.empty(); }

private:
  struct Held {
    uint32_t valueType;
    uint32_t count;
    std::string path;
    std::vector<uint8_t> data;
  };
  std::deque<Held> m_events;
};

} // namespace vextro
