/*
 * Turns the parts of a data chunk that do not depend on its sample fields into MAT elements: the
 * header struct, the struct of trigger and loss indicators, the grid shape and the vector payload.
 * Both structs are 1 x 1 and filled by field index, so the name tables and the order of the stored
 * values must agree. Payloads that cannot be shown as values become an empty array instead of an
 * error.
 */
#include "MATInterface/MATChunkParts.hpp"

#include "HtmlText.hpp"
#include "Logger.hpp"
#include "MATColumns.hpp"
#include "MATInterface/MATString.hpp"
#include "MATInterface/MATStruct.hpp"
#include "VectorTransferItem.hpp"

#include <cstring>

namespace vextro {

namespace {

// The position of a name here is the field index under which createChunkHeaderStruct() stores its
// value, so a field is added, moved or removed in both lists together.
const char* const headerFields[] = {"systemtime",    "createdtimestamp", "changedtimestamp",
                                    "flags",         "moduleFlags",      "chunksizebytes",
                                    "name",          "status",           "groupindex",
                                    "color",         "activerow",        "triggernumber",
                                    "gridrows",      "gridcols",         "gridmode",
                                    "gridoperation", "griddirection",    "gridrepetitions",
                                    "gridcoldelta",  "gridcoloffset",    "gridrowdelta",
                                    "gridrowoffset", "bandwidth",        "center",
                                    "nenbw"};

// createChunkTimeStruct() addresses these names by literal index 0 to 5, so a reordering here must
// be repeated there.
const char* const timeFields[] = {"trigger",    "dataloss",         "blockloss",
                                  "ratechange", "invalidtimestamp", "mindelta"};

} // namespace

MATBase::Ptr_t createChunkHeaderStruct(const ChunkHeader& header) {
  // The header is const, so the entities are decoded in a copy and the chunk keeps its original
  // name.
  std::string name = header.name;
  decodeHtmlNumericEntities(name);
  const MATBase::Ptr_t values[] = {createUInt64Scalar(header.systemtime),
                                   createUInt64Scalar(header.createdtimestamp),
                                   createUInt64Scalar(header.changedtimestamp),
                                   createUInt32Scalar(header.flags),
                                   createUInt32Scalar(header.moduleflags),
                                   createUInt64Scalar(header.chunksizebytes),
                                   createStringElement(name),
                                   createUInt32Scalar(header.status),
                                   createUInt32Scalar(header.groupindex),
                                   createUInt32Scalar(header.color),
                                   createUInt32Scalar(header.activerow),
                                   createUInt64Scalar(header.triggernumber),
                                   createUInt32Scalar(header.gridrows),
                                   createUInt32Scalar(header.gridcols),
                                   createUInt32Scalar(header.gridmode),
                                   createUInt32Scalar(header.gridoperation),
                                   createUInt32Scalar(header.griddirection),
                                   createUInt32Scalar(header.gridrepetitions),
                                   createDoubleScalar(header.gridcoldelta),
                                   createDoubleScalar(header.gridcoloffset),
                                   createDoubleScalar(header.gridrowdelta),
                                   createDoubleScalar(header.gridrowoffset),
                                   createDoubleScalar(header.bandwidth),
                                   createDoubleScalar(header.center),
                                   createDoubleScalar(header.nenbw)};
  // Catches a missing or extra entry at compile time, but not a changed order: two swapped names
  // would still compile and label each other's values.
  static_assert(sizeof(values) / sizeof(values[0]) == sizeof(headerFields) / sizeof(headerFields[0]),
                "one value per header field");
  auto result = std::make_shared<MATStruct>("", 1, 1, std::size(headerFields), headerFields);
  for (size_t i = 0; i < std::size(values); ++i) {
    result->set(0, 0, i, values[i]);
  }
  return result;
}

// Stores the indicators as logical scalars and the two tick values as 64-bit integers, so large
// values do not lose digits as they could in a double. The warnings are just logged; the struct is
// returned either way.
template <class T> MATBase::Ptr_t createChunkTimeStruct(const qvDataChunk<T>& chunk) {
  auto result = std::make_shared<MATStruct>("", 1, 1, std::size(timeFields), timeFields);
  result->set(0, 0, 0, createUInt64Scalar(chunk.trigger));
  result->set(0, 0, 1, createLogicalScalar(chunk.data_loss));
  result->set(0, 0, 2, createLogicalScalar(chunk.block_loss));
  result->set(0, 0, 3, createLogicalScalar(chunk.rate_change));
  // This flag appears in the MAT struct under the name "invalidtimestamp".
  result->set(0, 0, 4, createLogicalScalar(chunk.invalid_delta));
  result->set(0, 0, 5, createUInt64Scalar(chunk.min_delta));
  if (chunk.data_loss) {
    QV_LOG(warning) << "Data loss detected. Check data loss indicators.";
  }
  if (chunk.invalid_delta) {
    QV_LOG(warning) << "Timestamp delta detected. Timestamp data may be invalid.";
  }
  return result;
}

// The template body is visible in this source file alone, so callers elsewhere link against these
// instantiations. A further sample type needs its own line here.
template MATBase::Ptr_t createChunkTimeStruct(const qvDataChunk<qvDemodSample>&);
template MATBase::Ptr_t createChunkTimeStruct(const qvDataChunk<qvAuxInSample>&);
template MATBase::Ptr_t createChunkTimeStruct(const qvDataChunk<qvDioSample>&);
template MATBase::Ptr_t createChunkTimeStruct(const qvDataChunk<CoreImpedanceSample>&);

// Uses the header's grid when it accounts for exactly the samples present, otherwise a single row.
// A 4 x 256 grid with 1024 samples gives {4, 256}; with 1000 samples it gives {1, 1000}, so a
// partly filled grid is never indexed beyond its samples.
std::pair<uint64_t, uint64_t> chunkGridShape(const ChunkHeader::Ptr_t& header, uint64_t samples) {
  // One side is widened first, because the product of two 32-bit counts can exceed 32 bits and
  // might then match the sample count by accident.
  if (header && (header->gridrows != 0 || header->gridcols != 0) &&
      uint64_t(header->gridrows) * header->gridcols == samples) {
    return {header->gridrows, header->gridcols};
  }
  // An empty chunk with a header becomes 0 x 0, unless its grid has exactly one zero side and was
  // returned above; without a header it becomes 1 x 0.
  if (samples == 0 && header) {
    return {0, 0};
  }
  return matconv::rowShape(samples);
}

namespace {

template <class V> MATBase::Ptr_t vectorRow(const std::vector<uint8_t>& bytes, MATArrayType_enum arrayClass) {
  // The division rounds down, so bytes that do not fill a whole value are left out: 10 bytes read
  // as uint32_t give 2 values. Fewer bytes than one value give the empty array.
  HugePageVector<V> values(bytes.size() / sizeof(V));
  if (values.empty()) {
    return createEmptyArray();
  }
  // Copying the bytes avoids reading them through a V pointer, which the byte vector's alignment
  // and type would not permit.
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(V));
  return matconv::row(arrayClass, std::move(values));
}

} // namespace

MATBase::Ptr_t createVectorElement(const std::vector<uint8_t>& bytes, uint32_t elementType) {
  switch (elementType) {
  case VECTOR_ELEMENT_UINT8:
    return vectorRow<uint8_t>(bytes, mxUINT8_CLASS);
  case VECTOR_ELEMENT_UINT16:
    return vectorRow<uint16_t>(bytes, mxUINT16_CLASS);
  case VECTOR_ELEMENT_UINT32:
    return vectorRow<uint32_t>(bytes, mxUINT32_CLASS);
  case VECTOR_ELEMENT_UINT64:
    return vectorRow<uint64_t>(bytes, mxUINT64_CLASS);
  case VECTOR_ELEMENT_FLOAT:
    return vectorRow<float>(bytes, mxSINGLE_CLASS);
  case VECTOR_ELEMENT_DOUBLE:
    return vectorRow<double>(bytes, mxDOUBLE_CLASS);
  case VECTOR_ELEMENT_ASCIIZ:
    // The text takes the full byte count, so a zero byte within or at the end of the payload is
    // passed on as part of the string.
    return createStringElement(std::string(bytes.begin(), bytes.end()));
  default:
    return createEmptyArray();
  }
}

} // namespace vextro
