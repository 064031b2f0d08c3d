#pragma once
// The names of command and module codes in the four syntaxes, as one table
// each. A null name: the syntax has none for the code.

#include <cstdint>

namespace vextro {

struct CommandNames {
  uint32_t code;
  const char* telnet;
  const char* matlab;
  const char* python;
  const char* net;
};

/// The entry of a command code of the command log; null for other codes.
const CommandNames* findCommandNames(uint32_t code);
/// The entry of a module command code; null for other codes.
const CommandNames* findModuleCommandNames(uint32_t code);

} // namespace vextro
