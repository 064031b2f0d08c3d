#pragma once
// The parsing thread's front-end state as the scanner and the parse driver
// change it; everyone else goes through ParserState.hpp.

#include "FrontEnd/ParserState.hpp"

#include <exception>

namespace vextro {

struct ParserState {
  int currentLine = 1;
  bool inComment = false;
  bool inLineComment = false;
  bool inBlockComment = false;
  bool parseError = false;
  ParserCallback callback;
  /// What the scanner, a node factory or a message threw during the running
  /// parse; the driver ends the parse quietly and throws it once its stacks
  /// and nodes are released.
  std::exception_ptr pendingFailure;
};

ParserState& parserState();

} // namespace vextro
