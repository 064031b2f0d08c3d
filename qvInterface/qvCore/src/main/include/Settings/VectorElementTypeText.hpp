#pragma once
// The names settings files give vector element types ("uint8" ... "asciiz").

#include <cstdint>
#include <string>

namespace vextro {

/// The name of element type 0 to 6. QVException "Unsupported
/// QVVectorElementType_enum value found while converting to text" otherwise.
std::string vectorElementTypeToString(uint32_t elementType);

/// The element type named exactly `text` (case matters). QVException
/// "Unrecognised text found while converting to QVVectorElementType_enum"
/// otherwise.
uint32_t vectorElementTypeTxtToEnum(const std::string& text);

} // namespace vextro
