#pragma once
// A numeric array: flags, dimensions and name as children, then the real
// part and, for a complex array, the imaginary part. T is one of int8_t,
// uint8_t, int16_t, uint16_t, int32_t, uint32_t, float, double, int64_t,
// uint64_t; the class passed must be the class of T.

#include "HugePageAllocator.hpp"
#include "MATInterface/MATBase.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vextro {

class MATFlags;

template <class T> class MATArray : public MATBase {
public:
  bool complex = false;
  /// The data tags; their type is the stored type of the part, which for a
  /// double array may be narrower than double (all-zero parts are stored
  /// as miUINT8, files of other writers use integer types).
  MATTag realTag;
  MATTag imagTag;
  HugePageVector<T> realValues;
  HugePageVector<T> imagValues;
  /// Stored bytes of each part (0 for a small-form part) and their padding.
  uint64_t realBytes = 0;
  uint64_t imagBytes = 0;
  uint64_t realPadding = 0;
  uint64_t imagPadding = 0;

  /// The empty placeholder: 0 x 0, class mxUINT8_CLASS, empty name, no data.
  MATArray();
  /// Takes the values over and completes the array (assignMatrixData).
  MATArray(const std::string& name, uint64_t rows, uint64_t columns, MATArrayType_enum arrayClass,
           HugePageVector<T> real);
  MATArray(const std::string& name, uint64_t rows, uint64_t columns, MATArrayType_enum arrayClass,
           HugePageVector<T> real, HugePageVector<T> imag);
  /// An unnamed 1 x 1 array whose value is the small-form data tag `value`.
  MATArray(MATArrayType_enum arrayClass, const MATTag& value);
  /// An array to be read: a copy of the flags as only child.
  explicit MATArray(const MATFlags& flags);

  /// Completes an array whose value lists are filled: appends flags
  /// (complex when there are imaginary values), dimensions and name, and
  /// types and counts both parts. Double parts that are empty or all zero
  /// are stored as one miUINT8 zero per value. Throws QVException "Not
  /// supported data type for matrix." for a class without numeric data,
  /// QVAPIException when rows x columns differs from the number of values
  /// or a part exceeds 4294967295 bytes.
  void assignMatrixData(const std::string& name, uint64_t rows, uint64_t columns,
                        MATArrayType_enum arrayClass);

  uint64_t dataSize() const override;
  void serialize(std::ostream& os) const override;
  /// Reads dimensions, name and the parts behind the flags read before.
  void deserialize(std::istream& is) override;
  void updateName(const std::string& name) override;
};

} // namespace vextro
