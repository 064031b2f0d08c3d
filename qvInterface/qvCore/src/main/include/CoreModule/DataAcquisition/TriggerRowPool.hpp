#pragma once
// The rows of the data acquisition module's finished jobs, kept for the
// next triggers: a new row of 10^6 columns is 16 MB to allocate, fault in
// page by page and fill, all before the resampler writes every column of
// it anyway. Used by the module thread alone.

#include "CoreModule/DataAcquisition/TriggerMetaData.hpp"

#include <cstddef>
#include <memory>
#include <vector>

namespace vextro {

class TriggerRowPool {
public:
  /// A row of `signalCount` signals and `cols` columns with its fields as
  /// at creation, except that a kept row's timestamps and values hold what
  /// an earlier trigger left: a DataResampler visit writes every column.
  std::shared_ptr<NodeTrigMetaData> take(size_t signalCount, size_t cols);

  /// Takes the rows out of a job nobody reads any more and keeps those no
  /// one else holds, at most as many as the current or the previous
  /// processing cycle took.
  void recycle(TriggerMetaData& job);

  /// A processing cycle starts: rows beyond what the one before took go.
  void startCycle();

  void clear();

  size_t size() const { return m_rows.size(); }

private:
  std::vector<std::shared_ptr<NodeTrigMetaData>> m_rows;
  size_t m_taken = 0;
  size_t m_takenBefore = 0;
};

} // namespace vextro
