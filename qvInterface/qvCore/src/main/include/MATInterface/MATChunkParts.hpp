#pragma once
// Parts of the chunk elements: the chunk header struct, the time struct of
// a streamed chunk, and the shape of a chunk's sample columns.

#include "CoreNode/ChunkHeader.hpp"
#include "CoreNode/qvDataChunk.hpp"
#include "CoreNode/qvDataElementTypes.hpp"
#include "MATInterface/MATBase.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace vextro {

/// The 1 x 1 struct of the header's 25 fields ("systemtime" ... "nenbw");
/// the name's numeric character references are decoded.
MATBase::Ptr_t createChunkHeaderStruct(const ChunkHeader& header);

/// The 1 x 1 struct "trigger", "dataloss", "blockloss", "ratechange",
/// "invalidtimestamp", "mindelta" of a chunk. Logs the warnings "Data loss
/// detected. Check data loss indicators." and "Timestamp delta detected.
/// Timestamp data may be invalid." for the chunk's flags, in that order.
template <class T> MATBase::Ptr_t createChunkTimeStruct(const qvDataChunk<T>& chunk);

/// Rows and columns of the sample columns of a chunk of `samples` samples:
/// the header's grid when its cells hold exactly the samples, else 1 x n
/// (0 x 0 without samples and grid). A null header gives 1 x n.
std::pair<uint64_t, uint64_t> chunkGridShape(const ChunkHeader::Ptr_t& header, uint64_t samples);

/// The bytes of a vector-data record as a 1 x n array of its element type
/// (0 "uint8" ... 5 "double", bytes behind the last whole element dropped),
/// or for 6 "asciiz" as a 1 x n character array of every byte. Too few
/// bytes for one element, and an unknown type, give the empty array.
MATBase::Ptr_t createVectorElement(const std::vector<uint8_t>& bytes, uint32_t elementType);

} // namespace vextro
