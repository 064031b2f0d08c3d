#pragma once
// One block of a vector event as read from the payload: the fields of its
// 296-byte header and where its element data lies. A vector event holds
// `count` blocks back to back, each header followed by its own elements.

#include "VectorTransferItem.hpp"

#include <cstddef>
#include <cstdint>

namespace vextro {

struct VectorBlockHeader {
  /// Bytes of the header on the wire; the element data follows.
  static constexpr size_t wireSize = vectorItemDataOffset;
  /// Bit of `flags`: the device reports the transfer as failed.
  static constexpr uint8_t failedFlag = vectorItemFailed;

  uint64_t timestamp = 0;
  uint32_t sequence = 0;
  uint32_t blockIndex = 0;
  uint64_t totalElements = 0;
  uint64_t blockOffset = 0;
  uint32_t blockElements = 0;
  uint8_t flags = 0;
  uint8_t elementType = 0;
  /// The block's element data, `elementBytes` bytes; null for an element
  /// type that is not valid (the size of its data is then unknown).
  const uint8_t* elements = nullptr;
  uint64_t elementBytes = 0;
};

/// Reads the block at `item`, of which `available` bytes were received, and
/// returns the bytes it occupies (header and element data). A header or
/// element data reaching past `available` is corrupted data
/// (reportCorruptedData throws QVException). A block of an invalid element
/// type occupies the rest of the payload.
size_t readVectorBlock(const uint8_t* item, size_t available, VectorBlockHeader& block);

} // namespace vextro
