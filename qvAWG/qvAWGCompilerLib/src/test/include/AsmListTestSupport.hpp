#pragma once
// Instruction entries written out by hand for the tests of the passes over
// instruction lists.

#include "CodeGen/Asm.hpp"
#include "CodeGen/OpcodeTable.hpp"

#include <string>
#include <utility>
#include <vector>

namespace vextro {
namespace testing {

/// An instruction entry: registers in the text form's order (dst, acc, src;
/// -1 for none), then values and the label.
inline Asm asmEntry(const std::string& mnemonic, int32_t dst, int32_t acc, int32_t src,
                    std::vector<int32_t> values = {}, std::string label = {}, int32_t line = 0) {
  Assembler instruction;
  instruction.command = opcodeOf(mnemonic);
  instruction.dstReg = dst;
  instruction.accReg = acc;
  instruction.srcReg = src;
  instruction.values = std::move(values);
  instruction.label = std::move(label);
  return Asm(instruction, line);
}

inline Asm labelEntry(const std::string& name) {
  Assembler instruction;
  instruction.command = COMMAND_LABEL;
  instruction.label = name;
  return Asm(instruction, 0);
}

inline Asm messageEntry(const std::string& text, int32_t line) {
  Assembler instruction;
  instruction.command = COMMAND_MESSAGE;
  instruction.label = text;
  return Asm(instruction, line);
}

} // namespace testing
} // namespace vextro
