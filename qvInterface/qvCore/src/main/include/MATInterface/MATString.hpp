#pragma once
// A character array: one 16-bit code unit per character, stored as
// miUINT16.

#include "MATInterface/MATBase.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vextro {

class MATString : public MATBase {
public:
  MATTag dataTag;
  std::vector<uint16_t> chars;
  /// Stored bytes of the data (0 in the small form) and their padding.
  uint64_t byteCount = 0;
  uint64_t padding = 0;

  /// A character array to be read: class mxCHAR_CLASS, no other child.
  MATString();
  /// A 1 x n array of the n bytes of `text`, each byte one code unit
  /// (no decoding). More than 2147483647 bytes throw QVAPIException.
  MATString(const std::string& name, const std::string& text);

  uint64_t dataSize() const override;
  void serialize(std::ostream& os) const override;
  /// Reads dimensions, name and the characters, stored as miUINT16,
  /// miUTF16, miUTF8, miUINT8 or miINT8; they are kept as miUINT16.
  void deserialize(std::istream& is) override;
  void updateName(const std::string& name) override;
};

} // namespace vextro
