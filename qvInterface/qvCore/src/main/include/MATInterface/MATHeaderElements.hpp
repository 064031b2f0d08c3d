#pragma once
// The sub-elements that open an array: flags, dimensions, name, and for a
// struct the field-name length and the field names.

#include "MATInterface/MATBase.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vextro {

/// Array flags: class in the low byte, flag bits above it, a reserved word.
class MATFlags : public MATBase {
public:
  uint32_t flagsWord = 0;
  uint32_t reservedWord = 0;
  bool complex = false;
  bool global = false;
  bool logical = false;

  MATFlags();
  /// `flagBits` a combination of matComplexFlag, matGlobalFlag and matLogicalFlag.
  MATFlags(MATArrayType_enum arrayClass, uint32_t flagBits);

  MATArrayType_enum arrayClass() const { return static_cast<MATArrayType_enum>(flagsWord & 0xff); }
  uint64_t dataSize() const override { return 8; }
  void serialize(std::ostream& os) const override;
  /// A tag other than miUINT32 of 8 bytes throws QVAPIException.
  void deserialize(std::istream& is) override;
};

/// Rows and columns of an array.
class MATDimension : public MATBase {
public:
  int32_t dims[2] = {0, 0};

  MATDimension();
  /// Dimensions above 2147483647 throw QVAPIException
  /// "MAT array dimension <n> exceeds the format's limit of 2147483647.".
  MATDimension(uint64_t rows, uint64_t columns);

  uint64_t rows() const { return static_cast<uint32_t>(dims[0]); }
  uint64_t columns() const { return static_cast<uint32_t>(dims[1]); }
  /// rows x columns in 64 bits.
  uint64_t count() const { return rows() * columns(); }
  uint64_t dataSize() const override { return 8; }
  void serialize(std::ostream& os) const override;
  /// Anything but two miINT32 values throws QVAPIException.
  void deserialize(std::istream& is) override;
};

/// The array name, written without terminator.
class MATName : public MATBase {
public:
  std::string name;
  uint64_t padding = 0;

  MATName();
  explicit MATName(const std::string& arrayName);

  uint64_t dataSize() const override { return name.size(); }
  void serialize(std::ostream& os) const override;
  void deserialize(std::istream& is) override;
  /// Stores the name with every '.' replaced by '_'.
  void updateName(const std::string& arrayName) override;
};

/// Bytes per field-name slot of a struct, always a small-form miINT32.
class MATFieldNameLength : public MATBase {
public:
  int32_t length = 0;

  MATFieldNameLength();
  explicit MATFieldNameLength(int32_t nameLength);

  uint64_t dataSize() const override { return 0; }
  void serialize(std::ostream& os) const override;
  /// A length below 1 or an element without a value throws QVAPIException.
  void deserialize(std::istream& is) override;
};

/// The field names of a struct, each NUL-filled to `nameLength` bytes.
class MATFieldNames : public MATBase {
public:
  std::vector<std::string> names;
  uint64_t nameLength = 0;
  uint64_t padding = 0;

  MATFieldNames();
  MATFieldNames(std::vector<std::string> fieldNames, uint64_t slotLength);

  uint64_t dataSize() const override { return names.size() * nameLength; }
  void serialize(std::ostream& os) const override;
  /// Reads byte count / nameLength slots; `nameLength` must be set first.
  void deserialize(std::istream& is) override;
};

} // namespace vextro
