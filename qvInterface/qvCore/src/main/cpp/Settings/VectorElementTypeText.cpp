/*
 * Converts vector element types between enum value and name for the settings file. Both directions
 * use one table, so a name's position has to equal its enum value: 4 and "float" belong together.
 */
#include "Settings/VectorElementTypeText.hpp"

#include "QVException.hpp"

#include <algorithm>
#include <array>
#include <iterator>

namespace vextro {

namespace {

// Indexed by QVVectorElementType_enum.
const std::array<const char*, 7> elementTypeNames{"uint8", "uint16", "uint32", "uint64", "float", "double",
                                                  "asciiz"};

} // namespace

// Throws for values past the table, here 7 and above.
std::string vectorElementTypeToString(uint32_t elementType) {
  if (elementType >= elementTypeNames.size()) {
    QV_THROW(QVException("Unsupported QVVectorElementType_enum value found while converting to text"));
  }
  return elementTypeNames[elementType];
}

// The comparison is exact, so "Float" is rejected with an exception.
uint32_t vectorElementTypeTxtToEnum(const std::string& text) {
  const auto found = std::find(elementTypeNames.begin(), elementTypeNames.end(), text);
  if (found == elementTypeNames.end()) {
    QV_THROW(QVException("Unrecognised text found while converting to QVVectorElementType_enum"));
  }
  return static_cast<uint32_t>(std::distance(elementTypeNames.begin(), found));
}

} // namespace vextro
