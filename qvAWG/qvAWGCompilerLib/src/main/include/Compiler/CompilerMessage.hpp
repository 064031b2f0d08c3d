#pragma once
// One error, warning or info of a compilation, at its source line.

#include <cstdint>
#include <string>

namespace vextro {

struct CompilerMessage {
  enum Type : int32_t { ERROR = 0, WARNING = 1, INFO = 2 };
  int32_t type = ERROR;
  /// Source line; 0 or less when the message has no line.
  int32_t line = 0;
  std::string message;
};

} // namespace vextro
