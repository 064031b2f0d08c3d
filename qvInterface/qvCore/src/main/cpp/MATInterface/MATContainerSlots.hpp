#pragma once
// Slots of cells and structs: filled with one shared placeholder when
// built, with array elements read one by one when read.

#include "MATInterface/MATBase.hpp"

#include <cstdint>
#include <istream>

namespace vextro {
namespace matio {

/// Appends `count` slots holding one shared empty array; more slots than
/// the format's 4294967295 bytes can hold throw QVAPIException first.
void appendPlaceholders(MATBase& container, uint64_t count);

/// Reads `count` array elements and appends them; a value that is not an
/// array throws QVAPIException.
void readSlots(std::istream& is, MATBase& container, uint64_t count);

} // namespace matio
} // namespace vextro
