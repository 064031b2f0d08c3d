/*
 * Writes and reads the small elements that lead a MAT array: flags, dimensions and name, plus the
 * name length and name table of a struct. Each reader checks its tag before it takes any content,
 * and malformed input throws. The name length has to be known before the name table is read, since
 * the table is cut into slots of that size. Sizes of names and tables start at 0 in the tag and
 * must be updated before writing.
 */
#include "MATInterface/MATHeaderElements.hpp"

#include "Logger.hpp"
#include "MATInterface/MATNumeric.hpp"
#include "MATStreamIO.hpp"
#include "QVException.hpp"

#include <algorithm>
#include <cstring>

namespace vextro {

MATFlags::MATFlags() {
  tag = MATTag(miUINT32, 8);
}

MATFlags::MATFlags(MATArrayType_enum arrayClass, uint32_t flagBits)
    : flagsWord((arrayClass & 0xff) | flagBits), complex((flagBits & matComplexFlag) != 0),
      global((flagBits & matGlobalFlag) != 0), logical((flagBits & matLogicalFlag) != 0) {
  tag = MATTag(miUINT32, 8);
}

void MATFlags::serialize(std::ostream& os) const {
  tag.serialize(os);
  matio::writeU32Pair(os, flagsWord, reservedWord);
}

void MATFlags::deserialize(std::istream& is) {
  tag.deserialize(is);
  // Two 32-bit words are read below without a further check, so exactly 8 bytes in the full tag
  // form are required.
  if (tag.compressed || tag.type != miUINT32 || tag.bytes != 8) {
    matio::throwMalformed("Invalid MAT array flags element.");
  }
  uint32_t words[2];
  matio::readExact(is, words, sizeof(words));
  flagsWord = words[0];
  reservedWord = words[1];
  // The booleans are derived anew from the word just read, replacing whatever the constructor set.
  complex = (flagsWord & matComplexFlag) != 0;
  global = (flagsWord & matGlobalFlag) != 0;
  logical = (flagsWord & matLogicalFlag) != 0;
  QV_LOG(status) << "Deserialized MATFlags: Type: " << arrayClass() << ", complex: " << int(complex)
                 << ", global: " << int(global) << ", logical: " << int(logical) << ".";
}

namespace {

// Dimensions are stored as signed 32-bit values, so a larger count would turn negative in the
// cast; it throws instead.
int32_t checkedDimension(uint64_t value) {
  if (value > matMaxDimension) {
    QV_THROW(QVAPIException("MAT array dimension " + std::to_string(value) +
                            " exceeds the format's limit of 2147483647."));
  }
  return static_cast<int32_t>(value);
}

} // namespace

MATDimension::MATDimension() {
  tag = MATTag(miINT32, 8);
}

MATDimension::MATDimension(uint64_t rows, uint64_t columns)
    : dims{checkedDimension(rows), checkedDimension(columns)} {
  tag = MATTag(miINT32, 8);
}

void MATDimension::serialize(std::ostream& os) const {
  tag.serialize(os);
  matio::writeRaw(os, dims, sizeof(dims));
}

void MATDimension::deserialize(std::istream& is) {
  QV_LOG(status) << "Deserializing MATDimensions.";
  tag.deserialize(is);
  // Each dimension takes 4 bytes and an array has at least two, hence the minimum of 8 and the
  // multiple of 4.
  if (tag.compressed || tag.type != miINT32 || tag.bytes < 8 || tag.bytes % 4 != 0) {
    matio::throwMalformed("Invalid MAT dimensions element.");
  }
  // Well-formed but unsupported: 12 bytes, for instance, would be three dimensions, while dims
  // holds two. The separate check gives this case its own message.
  if (tag.bytes > 8) {
    matio::throwMalformed("MAT arrays of more than two dimensions are not supported.");
  }
  matio::readExact(is, dims, sizeof(dims));
}

MATName::MATName() {
  tag = MATTag(miINT8, 0);
}

MATName::MATName(const std::string& arrayName) : MATName() {
  updateName(arrayName);
}

void MATName::updateName(const std::string& arrayName) {
  name = arrayName;
  // A dot separates struct fields in MATLAB and cannot be part of a variable name. The replacement
  // keeps the length, so "a.b" becomes "a_b".
  std::replace(name.begin(), name.end(), '.', '_');
  padding = matPadding(name.size());
}

void MATName::serialize(std::ostream& os) const {
  tag.serialize(os);
  matio::writeRaw(os, name.data(), name.size());
  matio::writeZeros(os, padding);
}

void MATName::deserialize(std::istream& is) {
  QV_LOG(status) << "Deserializing MATName.";
  tag.deserialize(is);
  if (tag.type != miINT8 && tag.type != miUINT8) {
    matio::throwMalformed("Invalid MAT array name element.");
  }
  // In the small form the characters lie inside the tag, which has already been read, so the
  // stream holds neither further bytes nor padding for this name.
  if (tag.compressed) {
    name.assign(reinterpret_cast<const char*>(&tag.data), tag.bytes);
    padding = 0;
    return;
  }
  std::vector<char> bytes;
  matio::readValues(is, bytes, tag.bytes);
  name.assign(bytes.begin(), bytes.end());
  padding = matPadding(tag.bytes);
  matio::skipPadding(is, tag.bytes);
}

MATFieldNameLength::MATFieldNameLength() : MATFieldNameLength(0) {}

MATFieldNameLength::MATFieldNameLength(int32_t nameLength) : length(nameLength) {
  // The length is held in the tag's own data, which is why serialize() writes nothing but the tag.
  tag = MATTag::small(miINT32, 4, static_cast<uint32_t>(nameLength));
}

void MATFieldNameLength::serialize(std::ostream& os) const {
  tag.serialize(os);
}

void MATFieldNameLength::deserialize(std::istream& is) {
  // Reading through a MATNumeric accepts the length in the small and in the full form; the tag is
  // then rebuilt in the small form, so writing does not depend on how the file stored it.
  MATNumeric<int32_t> number(miINT32);
  number.tag.deserialize(is);
  if (number.tag.type != miINT32) {
    matio::throwMalformed("Invalid MAT field-name length element.");
  }
  number.deserialize(is);
  // A length below 1 is refused because MATFieldNames divides the table size by it.
  if (number.values.empty() || number.values.front() < 1) {
    matio::throwMalformed("Invalid MAT field-name length element.");
  }
  length = number.values.front();
  tag = MATTag::small(miINT32, 4, static_cast<uint32_t>(length));
  QV_LOG(status) << "Deserialized MATFieldNameLength: " << length << ".";
}

MATFieldNames::MATFieldNames() {
  tag = MATTag(miINT8, 0);
}

MATFieldNames::MATFieldNames(std::vector<std::string> fieldNames, uint64_t slotLength)
    : names(std::move(fieldNames)), nameLength(slotLength), padding(matPadding(names.size() * slotLength)) {
  tag = MATTag(miINT8, 0);
}

void MATFieldNames::serialize(std::ostream& os) const {
  tag.serialize(os);
  for (const auto& fieldName : names) {
    // Every name fills a slot of nameLength bytes: with 32-byte slots, a 4-character name is
    // followed by 28 zeros, and a longer one is cut to 32.
    const uint64_t kept = std::min<uint64_t>(fieldName.size(), nameLength);
    matio::writeRaw(os, fieldName.data(), kept);
    matio::writeZeros(os, nameLength - kept);
  }
  matio::writeZeros(os, padding);
}

void MATFieldNames::deserialize(std::istream& is) {
  tag.deserialize(is);
  // The zero test stands before the remainder, which would otherwise divide by zero. A table that
  // is no multiple of the slot size has no whole number of names.
  if (tag.compressed || (tag.type != miINT8 && tag.type != miUINT8) || nameLength == 0 ||
      tag.bytes % nameLength != 0) {
    matio::throwMalformed("Invalid MAT field names element.");
  }
  std::vector<char> bytes;
  matio::readValues(is, bytes, tag.bytes);
  matio::skipPadding(is, tag.bytes);
  names.clear();
  const uint64_t count = tag.bytes / nameLength;
  for (uint64_t i = 0; i < count; ++i) {
    const char* slot = bytes.data() + i * nameLength;
    // A name may fill its slot without a closing zero, so the search for the end stops at the
    // slot's border. A table of 96 bytes with 32-byte slots gives three names.
    names.emplace_back(slot, strnlen(slot, nameLength));
  }
  padding = matPadding(names.size() * nameLength);
  QV_LOG(status) << "Deserialized MATFieldNames.";
  for (const auto& fieldName : names) {
    QV_LOG(status) << fieldName;
  }
}

} // namespace vextro
