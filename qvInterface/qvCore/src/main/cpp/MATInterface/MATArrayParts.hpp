#pragma once
// Pieces shared by the array classes: their header children and their
// data parts (a tag, the values in their stored type, padding).

#include "HugePageAllocator.hpp"
#include "MATInterface/MATBase.hpp"
#include "MATInterface/MATHeaderElements.hpp"
#include "MATStreamIO.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace vextro {
namespace matio {

template <class T> constexpr MATDataType_enum naturalType() {
  if (std::is_same<T, int8_t>::value)
    return miINT8;
  if (std::is_same<T, uint8_t>::value)
    return miUINT8;
  if (std::is_same<T, int16_t>::value)
    return miINT16;
  if (std::is_same<T, uint16_t>::value)
    return miUINT16;
  if (std::is_same<T, int32_t>::value)
    return miINT32;
  if (std::is_same<T, uint32_t>::value)
    return miUINT32;
  if (std::is_same<T, float>::value)
    return miSINGLE;
  if (std::is_same<T, double>::value)
    return miDOUBLE;
  if (std::is_same<T, int64_t>::value)
    return miINT64;
  return miUINT64;
}

/// Appends flags, dimensions and name.
void appendArrayHeader(std::vector<MATBase::Ptr_t>& elements, MATArrayType_enum arrayClass, uint32_t flagBits,
                       uint64_t rows, uint64_t columns, const std::string& name);
/// Reads dimensions and name, appends them and returns the dimensions.
const MATDimension& readDimensionsAndName(std::istream& is, std::vector<MATBase::Ptr_t>& elements);
/// Renames the array whose third child is its name; a third child of
/// another class throws QVAPIException "Element is not of type MATName.",
/// a missing one std::out_of_range.
void renameArray(std::vector<MATBase::Ptr_t>& elements, const std::string& name);

/// Bytes of a part in the file: its tag, and unless small its data and padding.
inline uint64_t partSize(const MATTag& tag, uint64_t bytes, uint64_t padding) {
  return 8 + (tag.compressed ? 0 : bytes + padding);
}

template <class S, class Values> void writeConverted(std::ostream& os, const Values& values) {
  S block[512];
  for (size_t done = 0; done < values.size();) {
    const size_t n = std::min<size_t>(512, values.size() - done);
    for (size_t i = 0; i < n; ++i) {
      block[i] = static_cast<S>(values[done + i]);
    }
    writeRaw(os, block, n * sizeof(S));
    done += n;
  }
}

/// Writes a part; values of a narrower stored type are converted to it.
template <class Values>
void writePart(std::ostream& os, const MATTag& tag, const Values& values, uint64_t padding) {
  using T = typename Values::value_type;
  tag.serialize(os);
  if (tag.compressed) {
    return;
  }
  if (tag.type == naturalType<T>()) {
    writeRaw(os, values.data(), values.size() * sizeof(T));
    writeZeros(os, padding);
    return;
  }
  switch (tag.type) {
  case miUINT8:
    writeConverted<uint8_t>(os, values);
    break;
  case miINT16:
    writeConverted<int16_t>(os, values);
    break;
  case miUINT16:
    writeConverted<uint16_t>(os, values);
    break;
  case miINT32:
    writeConverted<int32_t>(os, values);
    break;
  default:
    throwMalformed("MAT array part of type " + typeName(tag.type) + " cannot be written.");
  }
  writeZeros(os, padding);
}

template <class S, class Values> void convertInto(const char* stored, uint64_t count, Values& values) {
  using T = typename Values::value_type;
  values.resize(count);
  for (uint64_t i = 0; i < count; ++i) {
    S value;
    std::memcpy(&value, stored + i * sizeof(S), sizeof(S));
    values[i] = static_cast<T>(value);
  }
}

/// Values of T stored as `type`: T's own type, or for double the narrower
/// types other writers use.
template <class Values>
void convertStored(uint32_t type, const char* stored, uint64_t count, Values& values) {
  switch (type) {
  case miUINT8:
    convertInto<uint8_t>(stored, count, values);
    break;
  case miINT16:
    convertInto<int16_t>(stored, count, values);
    break;
  case miUINT16:
    convertInto<uint16_t>(stored, count, values);
    break;
  case miINT32:
    convertInto<int32_t>(stored, count, values);
    break;
  default:
    convertInto<typename Values::value_type>(stored, count, values);
    break;
  }
}

/// Checks the stored type of a part of T and returns its bytes per value.
template <class T> uint64_t storedValueSize(uint32_t type) {
  if (std::is_same<T, double>::value) {
    if (type != miDOUBLE && type != miUINT8 && type != miINT16 && type != miUINT16 && type != miINT32) {
      throwMalformed("Unsupported compression method of double values.");
    }
  } else if (type != naturalType<T>()) {
    throwMalformed("MAT array values of type " + typeName(naturalType<T>()) + " stored as " + typeName(type) +
                   " are not supported.");
  }
  MATTag tag(type, 0);
  return tag.valueSize();
}

/// Reads a part of `count` values. The tag must announce exactly the bytes
/// of `count` values of its type.
template <class Values>
void readPart(std::istream& is, uint64_t count, MATTag& tag, Values& values, uint64_t& bytes,
              uint64_t& padding) {
  using T = typename Values::value_type;
  tag.deserialize(is);
  const uint64_t size = storedValueSize<T>(tag.type);
  if (count > UINT32_MAX || count * size != tag.bytes) {
    throwMalformed("MAT array of " + std::to_string(count) + " values holds " + std::to_string(tag.bytes) +
                   " bytes of " + typeName(tag.type) + ".");
  }
  if (tag.compressed) {
    convertStored(tag.type, reinterpret_cast<const char*>(&tag.data), count, values);
    bytes = 0;
    padding = 0;
    return;
  }
  if (tag.type == naturalType<T>()) {
    readValues(is, values, count);
  } else {
    HugePageVector<char> stored;
    readValues(is, stored, tag.bytes);
    convertStored(tag.type, stored.data(), count, values);
  }
  bytes = tag.bytes;
  padding = matPadding(bytes);
  skipPadding(is, bytes);
}

} // namespace matio
} // namespace vextro
