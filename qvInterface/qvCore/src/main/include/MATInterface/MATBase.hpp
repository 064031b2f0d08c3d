#pragma once
// Base of every MAT data element: a tag and an ordered list of child
// elements. An element tree is built, then named (clearNestedNames), sized
// (updateSizes) and written (serialize / writeTopLevel) in that order;
// sizes must be updated after the last change and before the first byte.

#include "MATInterface/MATTypes.hpp"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

class MATBase {
public:
  using Ptr_t = std::shared_ptr<MATBase>;

  MATTag tag;
  std::vector<Ptr_t> elements;

  /// Bytes of the element's own content behind its children.
  virtual uint64_t dataSize() const = 0;
  virtual ~MATBase() = default;
  /// Writes the whole element; stream errors are left to the caller.
  virtual void serialize(std::ostream& os) const = 0;
  /// Reads the element's content (see MATReader.hpp). Malformed or
  /// truncated input throws QVAPIException.
  virtual void deserialize(std::istream& is) = 0;
  /// Writes the element as the top level of a file.
  virtual void writeTopLevel(std::ostream& os) const { serialize(os); }
  /// Gives an array its name ('.' becomes '_'); other elements ignore it.
  virtual void updateName(const std::string& name) {}

  /// Bytes in the file, tag and padding included, computed in 64 bits.
  uint64_t elementSize() const;
  /// Sets the byte count of every normal-form tag below and of this one.
  /// A count beyond 4294967295 throws QVAPIException
  /// "MAT element of <n> bytes exceeds the format's limit of 4294967295 bytes.".
  void updateSizes();
  /// Empties the array names of every element deeper than depth 2.
  void clearNestedNames(size_t depth);

protected:
  MATBase() = default;
  MATBase(const MATBase&) = default;
  void serializeChildren(std::ostream& os) const;
};

/// Throws the QVAPIException of updateSizes for `bytes` above the limit.
void checkElementBytes(uint64_t bytes);

} // namespace vextro
