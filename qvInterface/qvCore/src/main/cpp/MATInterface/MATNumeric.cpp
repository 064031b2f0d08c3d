/*
 * Reads and writes a plain run of numbers of one type. Small data live inside the tag and larger
 * data follow it, padded; serialize and deserialize both branch on tag.compressed to tell the two
 * apart. The caller must have set the tag before deserialize, which takes type and size from it.
 */
#include "MATInterface/MATNumeric.hpp"

#include "Logger.hpp"
#include "MATStreamIO.hpp"

#include <cstring>

namespace vextro {

template <class T> MATNumeric<T>::MATNumeric(MATDataType_enum dataType) {
  tag = MATTag(dataType, 0);
}

template <class T> void MATNumeric<T>::serialize(std::ostream& os) const {
  tag.serialize(os);
  if (!tag.compressed) {
    matio::writeRaw(os, values.data(), values.size() * sizeof(T));
    matio::writeZeros(os, padding);
  }
}

template <class T> void MATNumeric<T>::deserialize(std::istream& is) {
  QV_LOG(status) << "Deserializing MATNumeric.";
  // The type in the tag must be as wide as T: 10 bytes of a 4-byte type are refused, as 10 % 4 is
  // 2.
  if (tag.valueSize() != sizeof(T) || tag.bytes % sizeof(T) != 0) {
    matio::throwMalformed("MAT data of " + std::to_string(tag.bytes) +
                          " bytes do not hold whole values of type " + matio::typeName(tag.type) + ".");
  }
  const uint64_t count = tag.bytes / sizeof(T);
  if (tag.compressed) {
    values.resize(count);
    if (count != 0) {
      std::memcpy(values.data(), &tag.data, count * sizeof(T));
    }
    // Nothing lies behind the tag in this form, so no bytes and no padding are counted.
    byteCount = 0;
    padding = 0;
    return;
  }
  matio::readValues(is, values, count);
  byteCount = tag.bytes;
  padding = matPadding(tag.bytes);
  matio::skipPadding(is, tag.bytes);
}

template class MATNumeric<int8_t>;
template class MATNumeric<uint8_t>;
template class MATNumeric<int16_t>;
template class MATNumeric<uint16_t>;
template class MATNumeric<int32_t>;
template class MATNumeric<uint32_t>;
template class MATNumeric<float>;
template class MATNumeric<double>;
template class MATNumeric<int64_t>;
template class MATNumeric<uint64_t>;

} // namespace vextro
