#pragma once
// A cell array: flags, dimensions and name, then one array element per
// cell in column-major order.

#include "MATInterface/MATBase.hpp"

#include <cstdint>
#include <string>

namespace vextro {

class MATFlags;

class MATCell : public MATBase {
public:
  uint64_t rows = 0;
  uint64_t columns = 0;
  /// Number of header children before the first cell.
  size_t headerCount = 0;

  /// Every cell holds one shared empty placeholder array until set.
  MATCell(const std::string& name, uint64_t rows, uint64_t columns);
  /// A cell to be read: a copy of the flags as only child.
  explicit MATCell(const MATFlags& flags);

  uint64_t dataSize() const override { return 0; }
  void serialize(std::ostream& os) const override;
  /// Reads dimensions, name and rows x columns array elements.
  void deserialize(std::istream& is) override;
  void updateName(const std::string& name) override;

  /// Puts `element` into cell (row, column), keeping its name; a cell
  /// outside the array throws std::out_of_range and stores nothing.
  void set(size_t row, size_t column, Ptr_t element);
};

} // namespace vextro
