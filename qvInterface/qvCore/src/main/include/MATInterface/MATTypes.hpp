#pragma once
// Level-5 MAT file vocabulary: data types, array classes, flag bits and the
// 8-byte tag that opens every data element. Everything is written in the
// host's byte order, which must be little-endian (the file header says "IM").

#include <cstddef>
#include <cstdint>
#include <iosfwd>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "MAT files are written in little-endian order");

namespace vextro {

enum MATDataType_enum : uint32_t {
  miINT8 = 1,
  miUINT8 = 2,
  miINT16 = 3,
  miUINT16 = 4,
  miINT32 = 5,
  miUINT32 = 6,
  miSINGLE = 7,
  miDOUBLE = 9,
  miINT64 = 12,
  miUINT64 = 13,
  miMATRIX = 14,
  miCOMPRESSED = 15,
  miUTF8 = 16,
  miUTF16 = 17,
  miUTF32 = 18
};

enum MATArrayType_enum : uint32_t {
  mxCELL_CLASS = 1,
  mxSTRUCT_CLASS = 2,
  mxOBJECT_CLASS = 3,
  mxCHAR_CLASS = 4,
  mxSPARSE_CLASS = 5,
  mxDOUBLE_CLASS = 6,
  mxSINGLE_CLASS = 7,
  mxINT8_CLASS = 8,
  mxUINT8_CLASS = 9,
  mxINT16_CLASS = 10,
  mxUINT16_CLASS = 11,
  mxINT32_CLASS = 12,
  mxUINT32_CLASS = 13,
  mxINT64_CLASS = 14,
  mxUINT64_CLASS = 15
};

/// Bits of the first array-flags word, above the class byte.
constexpr uint32_t matLogicalFlag = 0x200;
constexpr uint32_t matGlobalFlag = 0x400;
constexpr uint32_t matComplexFlag = 0x800;

/// Largest byte count a tag holds and largest dimension of an array.
constexpr uint64_t matMaxElementBytes = 0xFFFFFFFFull;
constexpr uint64_t matMaxDimension = 0x7FFFFFFFull;

/// Writes the name ("miINT8" ... "miUTF32"); other values "Illegal type".
std::ostream& operator<<(std::ostream& os, MATDataType_enum type);
/// Writes the class name ("mxCELL_CLASS" ... "mxUINT64_CLASS"); other values "Illegal type".
std::ostream& operator<<(std::ostream& os, MATArrayType_enum arrayClass);

/// Zero bytes that follow `bytes` of data up to the next multiple of 8.
constexpr uint64_t matPadding(uint64_t bytes) {
  return (8 - bytes % 8) % 8;
}

/// The tag of a data element. In the normal form it is written as `type`
/// and `bytes`, the data following it. In the small form (`compressed`) up
/// to 4 data bytes travel inside it: it is written as (bytes << 16) | type
/// followed by the word `data`, and nothing follows it.
struct MATTag {
  uint32_t type = 0;
  uint32_t bytes = 0;
  bool compressed = false;
  uint32_t data = 0;

  MATTag() = default;
  MATTag(uint32_t dataType, uint32_t byteCount) : type(dataType), bytes(byteCount) {}
  /// A small-form tag of `byteCount` (at most 4) bytes held in `dataWord`.
  static MATTag small(uint32_t dataType, uint32_t byteCount, uint32_t dataWord);

  /// Bytes per value of the numeric types; any other type throws QVException
  /// "Not supported data type for numeric element.".
  size_t valueSize() const;

  void serialize(std::ostream& os) const;
  /// Reads either form and logs it at status level. A small form announcing
  /// more than 4 bytes and a stream that ends early throw QVAPIException.
  void deserialize(std::istream& is);
};

} // namespace vextro
