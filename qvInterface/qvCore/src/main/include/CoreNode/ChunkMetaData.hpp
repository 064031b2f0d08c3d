#pragma once
// Bookkeeping of one resampling grid, kept by the caller between calls of
// createDataChunkResampled.

#include <cstdint>
#include <vector>

namespace vextro {

struct ChunkMetaData {
  /// Writes per grid cell since the grid started.
  std::vector<uint32_t> counts;
  /// One entry per grid row; owned by the caller.
  std::vector<uint64_t> rowValues;
  /// Largest element of counts since the grid started.
  uint32_t maxCount = 0;
};

} // namespace vextro
