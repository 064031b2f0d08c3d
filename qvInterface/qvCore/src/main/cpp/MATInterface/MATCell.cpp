/*
 * Keeps a cell array as one flat child list: header elements first, then one slot per cell, column
 * by column. A new cell starts with placeholders that set() replaces, while a read cell starts
 * from its flags and deserialize() appends the rest in file order.
 */
#include "MATInterface/MATCell.hpp"

#include "Logger.hpp"
#include "MATArrayParts.hpp"
#include "MATContainerSlots.hpp"

#include <stdexcept>

namespace vextro {

MATCell::MATCell(const std::string& name, uint64_t rowCount, uint64_t columnCount)
    : rows(rowCount), columns(columnCount), headerCount(3) {
  tag = MATTag(miMATRIX, 0);
  matio::appendArrayHeader(elements, mxCELL_CLASS, 0, rows, columns, name);
  matio::appendPlaceholders(*this, rows * columns);
}

MATCell::MATCell(const MATFlags& flags) : headerCount(1) {
  tag = MATTag(miMATRIX, 0);
  elements.push_back(std::make_shared<MATFlags>(flags));
}

void MATCell::serialize(std::ostream& os) const {
  tag.serialize(os);
  serializeChildren(os);
}

void MATCell::deserialize(std::istream& is) {
  QV_LOG(status) << "Deserializing MATCell.";
  const MATDimension& dimension = matio::readDimensionsAndName(is, elements);
  rows = dimension.rows();
  columns = dimension.columns();
  // Taken before the slots are appended, so it marks where the first cell value lies.
  headerCount = elements.size();
  matio::readSlots(is, *this, dimension.count());
}

void MATCell::updateName(const std::string& name) {
  matio::renameArray(elements, name);
}

void MATCell::set(size_t row, size_t column, Ptr_t element) {
  if (row >= rows || column >= columns) {
    throw std::out_of_range("MATCell::set");
  }
  // Column-major position after the header: in a 2 x 3 cell with 3 header elements, row 1, column
  // 2 is element 3 + 2 * 2 + 1 = 8.
  elements.at(headerCount + column * rows + row) = std::move(element);
}

} // namespace vextro
