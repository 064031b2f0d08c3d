#pragma once
// The small records of a run of one stream's queued records, gathered and
// appended to the stream's node as one event: the node's work per event
// (its origin check, its chunk, its bookkeeping) then comes once per run,
// not once per sample.

#include "CoreNode/qvNode.hpp"
#include "QVEvent.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vextro {
namespace impl {

class GatheredRun {
public:
  /// Records with more item bytes are appended as they come: copying them
  /// once more would cost more than it saves.
  static constexpr size_t maxRecordBytes = 1024;
  static constexpr size_t capacity = 64 * maxRecordBytes;

  /// Starts a run into `node` of records whose items are `itemSize` bytes,
  /// as the node's gatherableItemSize (not 0) tells.
  void start(qvNode& node, size_t itemSize);
  /// Gathers the record's items, or appends what was gathered and then the
  /// record itself: a large one, or one whose data is shorter than its
  /// items, which the node reports as it would report it alone. Inline:
  /// called once per record of a run.
  void take(QVEvent& record);
  /// Appends what was gathered as one event made in `event`, whose count,
  /// value and length are then those of the record before.
  void finish(QVEvent& event);
  /// True when a record with items came since the start.
  bool appended() const { return m_appended; }

private:
  void takeAlone(QVEvent& record);

  std::vector<uint8_t> m_bytes;
  qvNode* m_node = nullptr;
  size_t m_itemSize = 0;
  size_t m_size = 0;
  uint32_t m_count = 0;
  bool m_appended = false;
};

inline void GatheredRun::take(QVEvent& record) {
  if (record.count == 0) {
    return;
  }
  m_appended = true;
  const uint64_t bytes = uint64_t{record.count} * m_itemSize;
  const size_t received = std::min(record.length, QVEvent::maxDataSize);
  if (bytes > maxRecordBytes || bytes > received) {
    takeAlone(record);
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

} // namespace impl
} // namespace vextro
