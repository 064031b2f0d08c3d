#pragma once
// The builders' check of a register argument.

#include "Compiler/CompilerExceptions.hpp"
#include "Messages/ErrorMessages.hpp"

#include <cstdint>
#include <string>

namespace vextro {

/// ResourcesException "<name> command without valid register" for -1.
inline void checkRegister(int32_t reg, const std::string& name) {
  if (reg == -1) {
    throw ResourcesException(ErrorMessages::format(0, name));
  }
}

} // namespace vextro
