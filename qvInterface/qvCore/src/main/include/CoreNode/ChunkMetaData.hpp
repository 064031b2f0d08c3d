#pragma once
// Bookkeeping of one resampling grid, kept by the caller between calls of
// createDataChunkResampled.

#include <cstddef>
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
  /// Shape of the grid since it started; a call with another shape starts a new grid.
  size_t cols = 0;
  size_t rows = 0;
};

} // namespace vextro
