#pragma once
// Vectors travel in frames that carry their place in the whole. This file
// holds the element types and the read side: one frame of a vector that the
// server streams or returns (a data record of value type 67) becomes one
// vector item at the start of a QVEvent's data, which the vector node
// assembles into whole vectors.

#include "QVEvent.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vextro {

enum QVVectorElementType_enum : uint32_t {
  VECTOR_ELEMENT_UINT8 = 0,
  VECTOR_ELEMENT_UINT16 = 1,
  VECTOR_ELEMENT_UINT32 = 2,
  VECTOR_ELEMENT_UINT64 = 3,
  VECTOR_ELEMENT_FLOAT = 4,
  VECTOR_ELEMENT_DOUBLE = 5,
  /// Zero-terminated text, one byte per element.
  VECTOR_ELEMENT_ASCIIZ = 6,
};

constexpr uint32_t vectorElementTypeCount = 7;

/// Bytes per element (1, 2, 4, 8, 4, 8, 1); 0 for an unknown type.
size_t vectorElementSize(uint32_t elementType);
/// "uint8", "uint16", "uint32", "uint64", "float", "double", "asciiz";
/// empty for an unknown type.
std::string vectorElementTypeName(uint32_t elementType);

/// Header of one vector item as it lies at the start of an event's data;
/// the item's element data starts at `vectorItemDataOffset`.
struct QVVectorItem {
  uint64_t timestamp;
  /// Always 0 for frames from the server.
  uint32_t sequenceNumber;
  uint32_t blockIndex;
  uint64_t totalElements;
  /// Element offset of this frame's data within the vector.
  uint64_t blockOffset;
  uint32_t blockElements;
  /// Bit 0: last block of the transfer; bit 1: transfer failed.
  uint8_t flags;
  uint8_t elementType;
};
static_assert(sizeof(QVVectorItem) == 40 && offsetof(QVVectorItem, sequenceNumber) == 8 &&
                  offsetof(QVVectorItem, blockIndex) == 12 && offsetof(QVVectorItem, totalElements) == 16 &&
                  offsetof(QVVectorItem, blockOffset) == 24 && offsetof(QVVectorItem, blockElements) == 32 &&
                  offsetof(QVVectorItem, flags) == 36 && offsetof(QVVectorItem, elementType) == 37,
              "vector item header layout");

constexpr size_t vectorItemDataOffset = 296;
/// Element data one frame may carry: the event's data area less the item header.
constexpr size_t vectorFrameMaxData = QVEvent::maxDataSize - vectorItemDataOffset;

constexpr uint8_t vectorItemLastBlock = 0x1;
constexpr uint8_t vectorItemFailed = 0x2;

/// Status code of a device's vector-read error code: 0 to 32 become
/// 0x9000 + code, 0xFFFF 0x9101, 0xFFFE 0x9102, anything else 0x800F.
int vectorReadStatusCode(uint16_t code);

/// Decodes the vector frame at `cursor` (the element data of a value-type-67
/// record, ending at `end`) into the vector item at the start of
/// `event.data`, and advances `cursor` past the frame. Frames of length 0
/// and 4 are error frames: logged, and the item carries flag 2. A frame
/// shorter than its header or its data is corrupted data; more data than
/// the event holds or an unknown element type raise QVAPILengthException.
void fillEventVectorData(const uint8_t*& cursor, const uint8_t* end, QVEvent& event);

/// The item header at the start of an event's data.
QVVectorItem readVectorItem(const QVEvent& event);

} // namespace vextro
