#pragma once
// A plain numeric data element (no array header): a tag and its values.
// T is one of int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, float,
// double, int64_t, uint64_t.

#include "MATInterface/MATBase.hpp"

#include <cstdint>
#include <vector>

namespace vextro {

template <class T> class MATNumeric : public MATBase {
public:
  std::vector<T> values;
  uint64_t byteCount = 0;
  uint64_t padding = 0;

  /// An empty element of that data type.
  explicit MATNumeric(MATDataType_enum dataType);

  uint64_t dataSize() const override { return tag.compressed ? 0 : byteCount; }
  void serialize(std::ostream& os) const override;
  /// Reads the values of the tag already read into `tag` (small form
  /// included). A byte count that is no multiple of the value size, or more
  /// bytes than the stream holds, throws QVAPIException.
  void deserialize(std::istream& is) override;
};

} // namespace vextro
