#pragma once
// Makes one instruction entry, drawing its id, for the builders and the
// device back ends.

#include "CodeGen/Asm.hpp"
#include "CodeGen/OpcodeTable.hpp"

#include <string>
#include <utility>
#include <vector>

namespace vextro {

struct AsmOperands {
  int32_t dstReg = -1;
  int32_t accReg = -1;
  int32_t srcReg = -1;
  std::vector<int32_t> values;
  std::string label;
};

inline Asm makeAsmEntry(int32_t command, int32_t line, AsmOperands operands = {}) {
  Assembler instruction;
  instruction.command = command;
  instruction.dstReg = operands.dstReg;
  instruction.accReg = operands.accReg;
  instruction.srcReg = operands.srcReg;
  instruction.values = std::move(operands.values);
  instruction.label = std::move(operands.label);
  return Asm(std::move(instruction), line);
}

/// The opcode word of a mnemonic of the table.
inline int32_t opcodeWord(const std::string& mnemonic) {
  return static_cast<int32_t>(opcodeTable.at(mnemonic));
}

} // namespace vextro
