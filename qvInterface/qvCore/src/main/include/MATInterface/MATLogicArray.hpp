#pragma once
// A logical array: an mxUINT8_CLASS array with the logical flag, one byte
// per value. Exists for T = bool only.

#include "MATInterface/MATBase.hpp"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace vextro {

template <class T> class MATLogicArray : public MATBase {
  static_assert(std::is_same<T, bool>::value, "logical arrays hold bool");

public:
  MATTag dataTag;
  std::vector<uint8_t> values;
  /// Stored bytes of the data (0 in the small form) and their padding.
  uint64_t byteCount = 0;
  uint64_t padding = 0;

  /// An unnamed 1 x 1 logical array holding `value` in a small-form tag.
  explicit MATLogicArray(uint8_t value);

  uint64_t dataSize() const override;
  void serialize(std::ostream& os) const override;
  /// Reads dimensions, name and the miUINT8 data behind the flags.
  void deserialize(std::istream& is) override;
  void updateName(const std::string& name) override;
};

extern template class MATLogicArray<bool>;

} // namespace vextro
