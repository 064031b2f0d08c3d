#pragma once
// Evaluations the dispatch tables already name but whose compilation is not
// part of this build yet: reaching one ends the compilation.

#include "Compiler/CompilerExceptions.hpp"

#include <string>

namespace vextro {

[[noreturn]] inline void throwNotBuilt(const std::string& operation) {
  throw CompilerException("Internal compiler error: " + operation + " is not part of this build");
}

} // namespace vextro
