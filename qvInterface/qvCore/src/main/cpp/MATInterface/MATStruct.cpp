/*
 * Builds, reads and writes a struct array as a flat list of elements: first the header parts, then
 * one slot per field of each array element. Both the building constructor and deserialize record
 * in headerCount where the slots begin, and set and writeTopLevel rely on that index. An object to
 * be read starts from the flags constructor and is then filled by deserialize; one to be written
 * starts with placeholders that set replaces.
 */
#include "MATInterface/MATStruct.hpp"

#include "Logger.hpp"
#include "MATArrayParts.hpp"
#include "MATContainerSlots.hpp"

#include <algorithm>
#include <stdexcept>

namespace vextro {

MATStruct::MATStruct(const std::string& name, uint64_t rowCount, uint64_t columnCount,
                     std::vector<std::string> names)
    : rows(rowCount), columns(columnCount), fieldCount(names.size()), headerCount(5),
      fieldNames(std::move(names)) {
  tag = MATTag(miMATRIX, 0);
  size_t longest = 0;
  for (const auto& fieldName : fieldNames) {
    longest = std::max(longest, fieldName.size());
  }
  matio::appendArrayHeader(elements, mxSTRUCT_CLASS, 0, rows, columns, name);
  // The stored length has one byte more than the longest name, for its terminator.
  elements.push_back(std::make_shared<MATFieldNameLength>(static_cast<int32_t>(longest + 1)));
  elements.push_back(std::make_shared<MATFieldNames>(fieldNames, longest + 1));
  uint64_t slots = 0;
  // A product beyond 64 bits becomes the largest count rather than wrapping to a small one.
  if (__builtin_mul_overflow(rows * columns, fieldCount, &slots)) {
    slots = UINT64_MAX;
  }
  matio::appendPlaceholders(*this, slots);
}

MATStruct::MATStruct(const std::string& name, uint64_t rowCount, uint64_t columnCount, size_t count,
                     const char* const* names)
    : MATStruct(name, rowCount, columnCount, std::vector<std::string>(names, names + count)) {}

MATStruct::MATStruct(const MATFlags& flags) : headerCount(1) {
  tag = MATTag(miMATRIX, 0);
  elements.push_back(std::make_shared<MATFlags>(flags));
}

void MATStruct::serialize(std::ostream& os) const {
  tag.serialize(os);
  serializeChildren(os);
}

// Reading starts at the dimensions, so the tag and flags must have been consumed already.
void MATStruct::deserialize(std::istream& is) {
  QV_LOG(status) << "Deserializing MATStruct.";
  const MATDimension& dimension = matio::readDimensionsAndName(is, elements);
  auto nameLength = std::make_shared<MATFieldNameLength>();
  nameLength->deserialize(is);
  auto names = std::make_shared<MATFieldNames>();
  // The names carry no length of their own, so it must be set before they are read.
  names->nameLength = static_cast<uint64_t>(nameLength->length);
  names->deserialize(is);
  elements.push_back(nameLength);
  elements.push_back(names);
  rows = dimension.rows();
  columns = dimension.columns();
  fieldNames = names->names;
  fieldCount = fieldNames.size();
  headerCount = elements.size();
  uint64_t slots = 0;
  if (__builtin_mul_overflow(dimension.count(), fieldCount, &slots)) {
    matio::throwTruncated();
  }
  matio::readSlots(is, *this, slots);
}

void MATStruct::writeTopLevel(std::ostream& os) const {
  if (rows > 1 || columns > 1) {
    serialize(os);
    return;
  }
  // A struct of at most 1 x 1 is written without its own tag and header, so its fields stand as
  // separate elements.
  for (size_t i = headerCount; i < elements.size(); ++i) {
    elements[i]->serialize(os);
  }
}

void MATStruct::updateName(const std::string& name) {
  matio::renameArray(elements, name);
}

void MATStruct::set(size_t row, size_t column, size_t field, Ptr_t element) {
  if (row >= rows || column >= columns || field >= fieldCount) {
    throw std::out_of_range("MATStruct::set");
  }
  // Fields vary fastest, then rows, then columns: with 2 rows, 3 fields and 5 header parts, set(1,
  // 1, 2) reaches 5 + (1 * 2 + 1) * 3 + 2 = 16.
  Ptr_t& slot = elements.at(headerCount + (column * rows + row) * fieldCount + field);
  // The element must not be null; it takes the field's name, which it needs when writeTopLevel
  // writes it alone.
  element->updateName(fieldNames[field]);
  slot = std::move(element);
}

} // namespace vextro
