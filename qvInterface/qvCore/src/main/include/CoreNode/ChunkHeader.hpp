#pragma once
// Metadata of one chunk: creation and change times, flags, history and grid
// settings. Every number is 0 and the name empty in a default header.

#include "CoreNode/CoreNodeTypes.hpp"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace vextro {

struct ChunkHeader {
  using Ptr_t = boost::shared_ptr<ChunkHeader>;

  /// flags bit 0: the chunk is finished (removeUnfinishedChunks keeps it).
  static constexpr uint32_t flagFinished = 1;
  /// status bit 0: the chunk is selected (copySelectedTo copies it).
  static constexpr uint32_t statusSelected = 1;

  uint64_t systemtime = 0;
  tickType createdtimestamp = 0;
  tickType changedtimestamp = 0;
  uint32_t flags = 0;
  uint32_t moduleflags = 0;
  uint64_t chunksizebytes = 0;
  std::string name;
  uint32_t status = 0;
  uint32_t groupindex = 0;
  uint32_t color = 0;
  uint32_t activerow = 0;
  uint64_t triggernumber = 0;
  uint32_t gridrows = 0;
  uint32_t gridcols = 0;
  uint32_t gridreserved = 0;
  uint32_t gridmode = 0;
  uint32_t gridoperation = 0;
  uint32_t griddirection = 0;
  uint32_t gridrepetitions = 0;
  double gridcoldelta = 0.0;
  double gridcoloffset = 0.0;
  double gridrowdelta = 0.0;
  double gridrowoffset = 0.0;
  double bandwidth = 0.0;
  double center = 0.0;
  double nenbw = 0.0;

  virtual ~ChunkHeader() = default;
  /// A new header holding a copy of every field.
  virtual Ptr_t clone() const;

  /// A new default header.
  static Ptr_t create();
};

} // namespace vextro
