#include "CoreServer/GatheredRun.hpp"

#include "QVEvent.hpp"

#include <boost/scope_exit.hpp>

#include <algorithm>
#include <cstring>

namespace vextro {
namespace impl {

void GatheredRun::start(qvNode& node, size_t itemSize) {
  if (m_bytes.empty()) {
    m_bytes.resize(capacity);
  }
  m_node = &node;
  m_itemSize = itemSize;
  m_size = 0;
  m_count = 0;
  m_appended = false;
}

void GatheredRun::take(QVEvent& record) {
  if (record.count == 0) {
    return;
  }
  m_appended = true;
  const uint64_t bytes = uint64_t{record.count} * m_itemSize;
  const size_t received = std::min(record.length, QVEvent::maxDataSize);
  if (bytes > maxRecordBytes || bytes > received) {
    finish(record);
    m_node->appendData(record);
    return;
  }
  if (m_size + bytes > capacity) {
    finish(record);
  }
  const uint8_t* items = record.value != nullptr ? record.value : record.data;
  std::memcpy(m_bytes.data() + m_size, items, bytes);
  m_size += bytes;
  m_count += record.count;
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
  m_count = 0;
  m_size = 0;
  m_node->appendData(event);
}

} // namespace impl
} // namespace vextro
