/*
 * Holds one numeric MAT array and writes it to or reads it from a stream. The header children sit
 * in `elements`; the real and imaginary values are separate parts, each with a tag, a byte count
 * and padding. Constructors that take values work these out, and serialize and dataSize rely on
 * them. For reading, the object is built from its flags, then deserialize adds the dimensions, the
 * name and the parts. In both directions `complex` decides whether there is an imaginary part.
 */
#include "MATInterface/MATArray.hpp"

#include "Logger.hpp"
#include "MATArrayParts.hpp"
#include "MATInterface/MATHeaderElements.hpp"
#include "QVException.hpp"

#include <algorithm>

namespace vextro {

namespace {

/// Stored data type and bytes per value of the classes with numeric data.
bool classDataType(MATArrayType_enum arrayClass, MATDataType_enum& type, size_t& size) {
  // Characters are stored as single bytes of type miINT8. For a class without numeric data the
  // result is false and `type` and `size` stay unset, so callers must test the result first.
  switch (arrayClass) {
  case mxCHAR_CLASS:
    type = miINT8;
    size = 1;
    return true;
  case mxDOUBLE_CLASS:
    type = miDOUBLE;
    size = 8;
    return true;
  case mxSINGLE_CLASS:
    type = miSINGLE;
    size = 4;
    return true;
  case mxINT8_CLASS:
    type = miINT8;
    size = 1;
    return true;
  case mxUINT8_CLASS:
    type = miUINT8;
    size = 1;
    return true;
  case mxINT16_CLASS:
    type = miINT16;
    size = 2;
    return true;
  case mxUINT16_CLASS:
    type = miUINT16;
    size = 2;
    return true;
  case mxINT32_CLASS:
    type = miINT32;
    size = 4;
    return true;
  case mxUINT32_CLASS:
    type = miUINT32;
    size = 4;
    return true;
  case mxINT64_CLASS:
    type = miINT64;
    size = 8;
    return true;
  case mxUINT64_CLASS:
    type = miUINT64;
    size = 8;
    return true;
  default:
    return false;
  }
}

/// Types and counts one part; empty or all-zero double parts become miUINT8 zeros.
template <class T>
void assignPart(MATTag& tag, uint64_t& bytes, uint64_t& padding, const HugePageVector<T>& values,
                MATDataType_enum type) {
  bytes = values.size() * sizeof(T);
  // all_of is true for an empty range, so empty double parts are covered too. 1000 zeros then take
  // 1000 bytes instead of 8000; `values` keeps its doubles, and writePart converts them while
  // writing.
  if (type == miDOUBLE && std::all_of(values.begin(), values.end(), [](const T& v) { return v == T(0); })) {
    type = miUINT8;
    bytes = values.size();
  }
  // Checked before the cast, because the tag has only 32 bits for the byte count and would lose
  // the upper ones.
  checkElementBytes(bytes);
  tag = MATTag(type, static_cast<uint32_t>(bytes));
  padding = matPadding(bytes);
}

} // namespace

template <class T> MATArray<T>::MATArray() : realTag(miUINT8, 0), imagTag(miUINT8, 0) {
  tag = MATTag(miMATRIX, 0);
  matio::appendArrayHeader(elements, mxUINT8_CLASS, 0, 0, 0, "");
}

template <class T>
MATArray<T>::MATArray(const std::string& name, uint64_t rows, uint64_t columns, MATArrayType_enum arrayClass,
                      HugePageVector<T> real)
    : realValues(std::move(real)) {
  tag = MATTag(miMATRIX, 0);
  assignMatrixData(name, rows, columns, arrayClass);
}

template <class T>
MATArray<T>::MATArray(const std::string& name, uint64_t rows, uint64_t columns, MATArrayType_enum arrayClass,
                      HugePageVector<T> real, HugePageVector<T> imag)
    : realValues(std::move(real)), imagValues(std::move(imag)) {
  tag = MATTag(miMATRIX, 0);
  assignMatrixData(name, rows, columns, arrayClass);
}

// Makes a 1 x 1 array whose value sits in the tag itself. The tag must be a compressed one: for
// any other, writePart would go on to write realValues, which is empty here.
template <class T>
MATArray<T>::MATArray(MATArrayType_enum arrayClass, const MATTag& value)
    : realTag(value), imagTag(miUINT8, 0) {
  tag = MATTag(miMATRIX, 0);
  matio::appendArrayHeader(elements, arrayClass, 0, 1, 1, "");
}

template <class T>
MATArray<T>::MATArray(const MATFlags& flags)
    : complex(flags.complex), realTag(miUINT8, 0), imagTag(miUINT8, 0) {
  tag = MATTag(miMATRIX, 0);
  // Only the flags are added; deserialize appends the dimensions and the name. That makes the name
  // the third child, where renameArray looks for it.
  elements.push_back(std::make_shared<MATFlags>(flags));
}

template <class T>
void MATArray<T>::assignMatrixData(const std::string& name, uint64_t rows, uint64_t columns,
                                   MATArrayType_enum arrayClass) {
  // Set before the flags element is built, which takes its complex bit from it.
  complex = !imagValues.empty();
  elements.push_back(std::make_shared<MATFlags>(arrayClass, complex ? matComplexFlag : 0));
  elements.push_back(std::make_shared<MATDimension>(rows, columns));
  elements.push_back(std::make_shared<MATName>(name));
  MATDataType_enum type;
  size_t size = 0;
  if (!classDataType(arrayClass, type, size) || size != sizeof(T)) {
    QV_THROW(QVException("Not supported data type for matrix."));
  }
  // A 2 x 3 array needs exactly 6 real values and, if complex, 6 imaginary ones.
  if (rows * columns != realValues.size() || (complex && imagValues.size() != realValues.size())) {
    QV_THROW(QVAPIException("MAT array of " + std::to_string(rows) + " x " + std::to_string(columns) +
                            " cannot hold " + std::to_string(realValues.size()) + " values."));
  }
  assignPart(realTag, realBytes, realPadding, realValues, type);
  // Also runs without imaginary values, giving an empty part that dataSize and serialize skip.
  assignPart(imagTag, imagBytes, imagPadding, imagValues, type);
}

// Counts only the value parts, not the array's own tag or its header children.
template <class T> uint64_t MATArray<T>::dataSize() const {
  uint64_t size = matio::partSize(realTag, realBytes, realPadding);
  if (complex) {
    size += matio::partSize(imagTag, imagBytes, imagPadding);
  }
  return size;
}

template <class T> void MATArray<T>::serialize(std::ostream& os) const {
  tag.serialize(os);
  serializeChildren(os);
  matio::writePart(os, realTag, realValues, realPadding);
  if (complex) {
    matio::writePart(os, imagTag, imagValues, imagPadding);
  }
}

template <class T> void MATArray<T>::deserialize(std::istream& is) {
  QV_LOG(status) << "Deserializing MATArray.";
  // The product of the dimensions is the number of values each part must hold, so they have to be
  // read before the parts.
  const uint64_t count = matio::readDimensionsAndName(is, elements).count();
  matio::readPart(is, count, realTag, realValues, realBytes, realPadding);
  if (complex) {
    matio::readPart(is, count, imagTag, imagValues, imagBytes, imagPadding);
  }
}

template <class T> void MATArray<T>::updateName(const std::string& name) {
  matio::renameArray(elements, name);
}

template class MATArray<int8_t>;
template class MATArray<uint8_t>;
template class MATArray<int16_t>;
template class MATArray<uint16_t>;
template class MATArray<int32_t>;
template class MATArray<uint32_t>;
template class MATArray<float>;
template class MATArray<double>;
template class MATArray<int64_t>;
template class MATArray<uint64_t>;

} // namespace vextro
