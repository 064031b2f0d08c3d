/*
 * Handles whole trees of MAT elements: sizes are summed from the leaves up, children are written
 * in their stored order, and names are cleared by depth. A tag written by serialize() carries the
 * byte count that updateSizes() last stored, so sizes are refreshed after the tree changes.
 */
#include "MATInterface/MATBase.hpp"

#include "QVException.hpp"

namespace vextro {

void checkElementBytes(uint64_t bytes) {
  if (bytes > matMaxElementBytes) {
    QV_THROW(QVAPIException("MAT element of " + std::to_string(bytes) +
                            " bytes exceeds the format's limit of 4294967295 bytes."));
  }
}

uint64_t MATBase::elementSize() const {
  uint64_t size = 8 + dataSize();
  for (const auto& child : elements) {
    size += child->elementSize();
  }
  return size + matPadding(size);
}

void MATBase::updateSizes() {
  uint64_t childBytes = 0;
  for (const auto& child : elements) {
    child->updateSizes();
    childBytes += child->elementSize();
  }
  if (!tag.compressed) {
    const uint64_t bytes = dataSize() + childBytes;
    // Checked before the cast, which would otherwise silently wrap a larger size. The count leaves
    // out this element's own 8 tag bytes and its trailing padding.
    checkElementBytes(bytes);
    tag.bytes = static_cast<uint32_t>(bytes);
  }
}

void MATBase::clearNestedNames(size_t depth) {
  for (const auto& child : elements) {
    child->clearNestedNames(depth + 1);
  }
  // With depth 0 at the root, names survive down to two levels below it.
  if (depth > 2) {
    updateName("");
  }
}

void MATBase::serializeChildren(std::ostream& os) const {
  for (const auto& child : elements) {
    child->serialize(os);
  }
}

} // namespace vextro
