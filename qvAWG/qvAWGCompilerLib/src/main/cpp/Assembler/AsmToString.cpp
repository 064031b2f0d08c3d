/*
 * Renders one instruction as a line of assembler text, with operands in the same order in which
 * AWGAssemblerImpl::assemble passes them to the encoder.
 */
#include "Assembler/AsmToString.hpp"

#include "CodeGen/OpcodeTable.hpp"

namespace vextro {

std::string asmToString(const Assembler& instruction) {
  if (instruction.command == COMMAND_LABEL) {
    return instruction.label + ":";
  }
  std::string text = "\t" + mnemonicOf(instruction.command);
  for (const int32_t reg : {instruction.dstReg, instruction.accReg, instruction.srcReg}) {
    if (reg >= 0) {
      text += " R" + std::to_string(reg) + ",";
    }
  }
  for (const int32_t value : instruction.values) {
    text += " " + std::to_string(value) + ",";
  }
  if (!instruction.label.empty()) {
    text += " " + instruction.label;
  }
  // Each register and value brings its own comma, so one is left over when no label follows.
  if (!text.empty() && text.back() == ',') {
    text.pop_back();
  }
  if (!instruction.comment.empty()) {
    // Short lines are padded so that comments align; text of 25 characters or more is never cut.
    if (text.size() < 25) {
      text.resize(25, ' ');
    }
    text += "// " + instruction.comment;
  }
  return text;
}

} // namespace vextro
