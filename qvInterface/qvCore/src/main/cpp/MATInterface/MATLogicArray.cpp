/*
 * Stores logical values as a UINT8 matrix whose header carries the logical flag. A single value
 * made by the constructor sits inside the data tag itself, while an array that was read keeps its
 * values behind the tag.
 */
#include "MATInterface/MATLogicArray.hpp"

#include "Logger.hpp"
#include "MATArrayParts.hpp"

namespace vextro {

template <class T>
MATLogicArray<T>::MATLogicArray(uint8_t value) : dataTag(MATTag::small(miUINT8, 1, value)) {
  tag = MATTag(miMATRIX, 0);
  matio::appendArrayHeader(elements, mxUINT8_CLASS, matLogicalFlag, 1, 1, "");
}

template <class T> uint64_t MATLogicArray<T>::dataSize() const {
  return matio::partSize(dataTag, byteCount, padding);
}

template <class T> void MATLogicArray<T>::serialize(std::ostream& os) const {
  tag.serialize(os);
  serializeChildren(os);
  matio::writePart(os, dataTag, values, padding);
}

template <class T> void MATLogicArray<T>::deserialize(std::istream& is) {
  QV_LOG(status) << "Deserializing MATLogicArray.";
  // The dimensions come first in the stream, and their product is the count the data part is read
  // against.
  const uint64_t count = matio::readDimensionsAndName(is, elements).count();
  matio::readPart(is, count, dataTag, values, byteCount, padding);
}

template <class T> void MATLogicArray<T>::updateName(const std::string& name) {
  matio::renameArray(elements, name);
}

template class MATLogicArray<bool>;

} // namespace vextro
