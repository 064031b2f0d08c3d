/*
 * Fills the value slots of cells and structs, either with placeholders or from a stream. Both
 * functions append behind the header elements already in the container, so these must be complete
 * first.
 */
#include "MATContainerSlots.hpp"

#include "MATInterface/MATArray.hpp"
#include "MATInterface/MATReader.hpp"
#include "MATStreamIO.hpp"

namespace vextro {
namespace matio {

namespace {

/// Bytes of the smallest array element: the empty placeholder.
constexpr uint64_t emptyArrayBytes = 56;

} // namespace

void appendPlaceholders(MATBase& container, uint64_t count) {
  // Dividing the limit avoids an overflowing product. At 56 bytes per slot 76695844 slots still
  // fit; one more makes checkElementBytes() throw before memory is allocated.
  if (count > matMaxElementBytes / emptyArrayBytes) {
    checkElementBytes(count > UINT64_MAX / emptyArrayBytes ? UINT64_MAX : count * emptyArrayBytes);
  }
  // The slots share one object, so a slot is given a value by replacing its pointer, not by
  // changing the element it points to.
  container.elements.resize(container.elements.size() + count, std::make_shared<MATArray<uint8_t>>());
}

void readSlots(std::istream& is, MATBase& container, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    MATBase::Ptr_t element = readElement(is);
    if (!element || element->tag.type != miMATRIX) {
      throwMalformed("MAT cell or struct value is not an array element.");
    }
    container.elements.push_back(std::move(element));
  }
}

} // namespace matio
} // namespace vextro
