#pragma once
// Names printed for the grid fields of a chunk header in the CSV
// chunk-header rows and the SXM and ZView headers.

#include <cstdint>
#include <string>

namespace vextro {

/// 0 "off", 1 "nearest", 2 "linear", 3 "lanczos", 4 "exact", other "nearest".
std::string gridModeName(uint32_t mode);
/// 0 "replace", 1 "average"; no other operation exists, so any other value
/// is printed as its number.
std::string gridOperationName(uint32_t operation);
/// 1 "reverse", 2 "bidirectional", every other value "forward".
std::string gridDirectionName(uint32_t direction);

} // namespace vextro
