#pragma once
// Instruction entries written out by hand, and instruction lists as the
// tests compare them.

#include "Assembler/AsmToString.hpp"
#include "CodeGen/Asm.hpp"
#include "CodeGen/Node.hpp"
#include "CodeGen/NodeKind.hpp"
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

/// One line per entry: the text form without its tab; an entry without
/// instruction as its node's kind in brackets, a message as "message" and
/// its text.
inline std::vector<std::string> listing(const AsmList& entries) {
  std::vector<std::string> lines;
  for (const Asm& entry : entries) {
    if (entry.instruction.command == COMMAND_EMPTY) {
      lines.push_back("[" + (entry.node ? nodeKindName(entry.node->kind) : std::string("empty")) + "]");
    } else if (entry.instruction.command == COMMAND_MESSAGE) {
      lines.push_back("message " + entry.instruction.label);
    } else if (entry.instruction.command == COMMAND_LABEL) {
      lines.push_back(asmToString(entry.instruction));
    } else {
      lines.push_back(asmToString(entry.instruction).substr(1));
    }
  }
  return lines;
}

} // namespace testing
} // namespace vextro
