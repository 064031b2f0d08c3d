#pragma once
// A struct array: flags, dimensions, name, field-name length and field
// names, then the field values, struct element after struct element
// (column-major) and field after field within one.

#include "MATInterface/MATBase.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vextro {

class MATFlags;

class MATStruct : public MATBase {
public:
  uint64_t rows = 0;
  uint64_t columns = 0;
  size_t fieldCount = 0;
  /// Number of header children before the first field value.
  size_t headerCount = 0;
  std::vector<std::string> fieldNames;

  /// Every field value is one shared empty placeholder array until set.
  /// Each name gets a NUL-terminated slot of (longest name + 1) bytes.
  MATStruct(const std::string& name, uint64_t rows, uint64_t columns, std::vector<std::string> names);
  MATStruct(const std::string& name, uint64_t rows, uint64_t columns, size_t count, const char* const* names);
  /// A struct to be read: a copy of the flags as only child.
  explicit MATStruct(const MATFlags& flags);

  uint64_t dataSize() const override { return 0; }
  void serialize(std::ostream& os) const override;
  /// Reads dimensions, name, field-name length, field names and the values.
  void deserialize(std::istream& is) override;
  /// A struct of at most 1 x 1 writes its field values as top-level
  /// elements named after their fields; a larger one writes itself.
  void writeTopLevel(std::ostream& os) const override;
  void updateName(const std::string& name) override;

  /// Puts `element` into field `field` of struct element (row, column) and
  /// names it after the field. A slot outside the array or a field index
  /// beyond the names throws std::out_of_range and stores nothing.
  void set(size_t row, size_t column, size_t field, Ptr_t element);
};

} // namespace vextro
