/*
 * Passes records gathered in one buffer to a node as a single event, borrowing the caller's event
 * for that call and restoring its fields afterwards.
 */
#include "CoreServer/GatheredRun.hpp"

#include <boost/scope_exit.hpp>

namespace vextro {
namespace impl {

void GatheredRun::start(qvNode& node, size_t itemSize) {
  // The buffer is allocated at the first start and reused by later runs.
  if (m_bytes.empty()) {
    m_bytes.resize(capacity);
  }
  m_node = &node;
  m_itemSize = itemSize;
  m_size = 0;
  m_count = 0;
  m_appended = false;
}

void GatheredRun::takeAlone(QVEvent& record) {
  // The gathered run goes first, so the node receives the data in order.
  finish(record);
  m_node->appendData(record);
}

void GatheredRun::finish(QVEvent& event) {
  if (m_count == 0) {
    return;
  }
  const uint32_t count = event.count;
  uint8_t* const value = event.value;
  const size_t length = event.length;
  // The record's own fields come back also when the node refuses the run.
  BOOST_SCOPE_EXIT_ALL(&event, count, value, length) {
    event.count = count;
    event.value = value;
    event.length = length;
  };
  event.count = m_count;
  event.value = m_bytes.data();
  event.length = m_size;
  // Emptied before the call, so a run the node refuses by throwing is not delivered again by the
  // next finish.
  m_count = 0;
  m_size = 0;
  m_node->appendData(event);
}

} // namespace impl
} // namespace vextro
