/*
 * Translates numeric grid settings into words.
 */
#include "ResultFiles/GridFieldNames.hpp"

namespace vextro {

std::string gridModeName(uint32_t mode) {
  switch (mode) {
  case 0:
    return "off";
  case 2:
    return "linear";
  case 3:
    return "lanczos";
  case 4:
    return "exact";
  // Mode 1 and all unlisted modes give the same word.
  default:
    return "nearest";
  }
}

std::string gridOperationName(uint32_t operation) {
  switch (operation) {
  case 0:
    return "replace";
  case 1:
    return "average";
  // An unlisted operation keeps its number, so 7 gives "7".
  default:
    return std::to_string(operation);
  }
}

std::string gridDirectionName(uint32_t direction) {
  switch (direction) {
  case 1:
    return "reverse";
  case 2:
    return "bidirectional";
  default:
    return "forward";
  }
}

} // namespace vextro
