/*
 * Prints the MAT data type and array class codes by name, and converts element tags to and from
 * their two 32-bit words. A tag comes in two forms: the regular one holds type and byte count in a
 * word each, while the small one packs both into the first word and carries the data in the
 * second. The flag compressed tells the forms apart in memory, and serialize and deserialize
 * mirror each other on it.
 */
#include "MATInterface/MATTypes.hpp"

#include "Logger.hpp"
#include "MATStreamIO.hpp"
#include "QVException.hpp"

#include <ostream>

namespace vextro {

std::ostream& operator<<(std::ostream& os, MATDataType_enum type) {
  switch (type) {
  case miINT8:
    return os << "miINT8";
  case miUINT8:
    return os << "miUINT8";
  case miINT16:
    return os << "miINT16";
  case miUINT16:
    return os << "miUINT16";
  case miINT32:
    return os << "miINT32";
  case miUINT32:
    return os << "miUINT32";
  case miSINGLE:
    return os << "miSINGLE";
  case miDOUBLE:
    return os << "miDOUBLE";
  case miINT64:
    return os << "miINT64";
  case miUINT64:
    return os << "miUINT64";
  case miMATRIX:
    return os << "miMATRIX";
  case miCOMPRESSED:
    return os << "miCOMPRESSED";
  case miUTF8:
    return os << "miUTF8";
  case miUTF16:
    return os << "miUTF16";
  case miUTF32:
    return os << "miUTF32";
  }
  // deserialize casts raw numbers from the stream to the enum, so values outside the list do
  // arrive here.
  return os << "Illegal type";
}

std::ostream& operator<<(std::ostream& os, MATArrayType_enum arrayClass) {
  switch (arrayClass) {
  case mxCELL_CLASS:
    return os << "mxCELL_CLASS";
  case mxSTRUCT_CLASS:
    return os << "mxSTRUCT_CLASS";
  case mxOBJECT_CLASS:
    return os << "mxOBJECT_CLASS";
  case mxCHAR_CLASS:
    return os << "mxCHAR_CLASS";
  case mxSPARSE_CLASS:
    return os << "mxSPARSE_CLASS";
  case mxDOUBLE_CLASS:
    return os << "mxDOUBLE_CLASS";
  case mxSINGLE_CLASS:
    return os << "mxSINGLE_CLASS";
  case mxINT8_CLASS:
    return os << "mxINT8_CLASS";
  case mxUINT8_CLASS:
    return os << "mxUINT8_CLASS";
  case mxINT16_CLASS:
    return os << "mxINT16_CLASS";
  case mxUINT16_CLASS:
    return os << "mxUINT16_CLASS";
  case mxINT32_CLASS:
    return os << "mxINT32_CLASS";
  case mxUINT32_CLASS:
    return os << "mxUINT32_CLASS";
  case mxINT64_CLASS:
    return os << "mxINT64_CLASS";
  case mxUINT64_CLASS:
    return os << "mxUINT64_CLASS";
  }
  return os << "Illegal type";
}

// dataWord holds the value bytes themselves, so byteCount should not exceed 4, the limit
// deserialize enforces.
MATTag MATTag::small(uint32_t dataType, uint32_t byteCount, uint32_t dataWord) {
  MATTag tag(dataType, byteCount);
  tag.compressed = true;
  tag.data = dataWord;
  return tag;
}

size_t MATTag::valueSize() const {
  switch (type) {
  case miINT8:
  case miUINT8:
    return 1;
  case miINT16:
  case miUINT16:
    return 2;
  case miINT32:
  case miUINT32:
  case miSINGLE:
    return 4;
  case miDOUBLE:
  case miINT64:
  case miUINT64:
    return 8;
  // Matrices, compressed data and the UTF types have no numeric value size here and throw.
  default:
    QV_THROW(QVException("Not supported data type for numeric element."));
  }
}

void MATTag::serialize(std::ostream& os) const {
  if (compressed) {
    // Three bytes of type 1 give the first word 0x00030001.
    matio::writeU32Pair(os, (bytes << 16) | type, data);
  } else {
    matio::writeU32Pair(os, type, bytes);
  }
}

void MATTag::deserialize(std::istream& is) {
  uint32_t words[2];
  matio::readExact(is, words, sizeof(words));
  type = words[0];
  bytes = words[1];
  compressed = false;
  // A nonzero upper half marks the small form: 0x00040005 means 4 bytes of type 5. The count must
  // be taken out before the mask removes it from type.
  if ((type >> 16) != 0) {
    compressed = true;
    data = words[1];
    bytes = type >> 16;
    type &= 0xffff;
  }
  QV_LOG(status) << "Deserialized MATTag: Type: " << static_cast<MATDataType_enum>(type)
                 << ", bytes: " << bytes << ", compressed: " << int(compressed)
                 << ", zipped: " << int(type == miCOMPRESSED) << ".";
  // The data word has room for four bytes, so a larger count cannot be valid. The check follows
  // the log line, which therefore also shows rejected tags.
  if (compressed && bytes > 4) {
    matio::throwMalformed("Invalid MAT small data element of " + std::to_string(bytes) + " bytes.");
  }
}

} // namespace vextro
