#pragma once
// The dictionary of one chunk while it is built: the array shape its
// samples take (one extent, or the header's grid) and the "header" entry.

#include <boost/python/dict.hpp>

#include "NumpyArray.hpp"

#include "CoreNode/ChunkHeader.hpp"
#include "CoreNode/qvDataChunk.hpp"

#include <cstdint>

namespace vextro {

/// Header flag bit that hands a chunk header to Python.
constexpr uint32_t headerToPythonFlag = 8;

struct PythonChunkDict {
  /// An empty dict for `count` samples, shaped by `header` (applyHeader).
  PythonChunkDict(const ChunkHeader::Ptr_t& header, uint64_t count);

  /// Takes the header's grid as shape when it has rows or columns, and adds
  /// "header" when the header's flags carry headerToPythonFlag.
  void applyHeader(const ChunkHeader& header);

  boost::python::dict dict;
  uint64_t count;
  python::ArrayShape shape;
};

/// The shape of the sample arrays of a chunk of `count` samples: the
/// header's grid (rows, columns) when it has rows or columns, else (count).
python::ArrayShape chunkShape(const ChunkHeader& header, uint64_t count);

/// The 25 header fields, numbers as arrays of shape (1,), "name" as str.
boost::python::dict chunkHeaderToDict(const ChunkHeader& header);

/// The chunk's trigger, loss and timing flags ("trigger", "dataloss",
/// "blockloss", "ratechange", "invalidtimestamp", "mindelta"). Logs the
/// warnings "Data loss detected. Check data loss indicators." and
/// "Timestamp delta detected. Timestamp data may be invalid." for the flags
/// that are set.
template <class T> boost::python::dict chunkFlagsToDict(const qvDataChunk<T>& chunk);

} // namespace vextro
