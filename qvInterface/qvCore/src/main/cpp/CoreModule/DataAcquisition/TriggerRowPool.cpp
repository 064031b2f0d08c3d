/*
 * Keeps used acquisition rows so that their vectors need no new allocation. take() hands out a
 * row, recycle() collects those of a finished job, and startCycle() trims the stock to what the
 * last cycle took.
 */
#include "CoreModule/DataAcquisition/TriggerRowPool.hpp"

#include <algorithm>

namespace vextro {

std::shared_ptr<NodeTrigMetaData> TriggerRowPool::take(size_t signalCount, size_t cols) {
  ++m_taken;
  if (m_rows.empty()) {
    return std::make_shared<NodeTrigMetaData>(signalCount, cols);
  }
  // A row of as many signals keeps all its vectors.
  auto found = std::find_if(m_rows.begin(), m_rows.end(), [signalCount](const auto& row) {
    return row->values.size() == signalCount;
  });
  if (found == m_rows.end()) {
    found = m_rows.end() - 1;
  }
  std::shared_ptr<NodeTrigMetaData> row = std::move(*found);
  m_rows.erase(found);
  // Only sizes are adjusted: old times and values remain until the row is filled again.
  row->timestamps.resize(cols);
  row->values.resize(signalCount);
  for (auto& values : row->values) {
    values.resize(cols);
  }
  row->signals.clear();
  row->onGrid = true;
  row->preview = false;
  row->sampleCount = 0;
  return row;
}

void TriggerRowPool::recycle(TriggerMetaData& job) {
  // Allows for the busier of two cycles: 3 rows taken now and 8 before allow a stock of 8.
  const size_t limit = std::max(m_taken, m_takenBefore);
  for (auto& entry : job.nodes) {
    std::shared_ptr<NodeTrigMetaData>& row = entry.second;
    if (m_rows.size() >= limit) {
      break;
    }
    // A row that something else still holds must not be reused.
    if (row && row.use_count() == 1) {
      m_rows.push_back(std::move(row));
    }
  }
}

void TriggerRowPool::startCycle() {
  m_takenBefore = m_taken;
  m_taken = 0;
  if (m_rows.size() > m_takenBefore) {
    m_rows.resize(m_takenBefore);
  }
}

void TriggerRowPool::clear() {
  m_rows.clear();
  m_taken = 0;
  m_takenBefore = 0;
}

} // namespace vextro
