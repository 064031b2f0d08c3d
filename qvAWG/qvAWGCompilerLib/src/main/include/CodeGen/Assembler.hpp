#pragma once
// One instruction in symbolic form, as the builders make it and the
// assembler encodes it.

#include <cstdint>
#include <string>
#include <vector>

namespace vextro {

/// Values of Assembler::command that are no opcode word.
enum AsmPseudoCommand : int32_t {
  /// Emits nothing: a placeholder carrying a Node, or an entry the optimiser removed.
  COMMAND_EMPTY = -1,
  /// label holds the label name.
  COMMAND_LABEL = 2,
  /// label holds "e" (error) or "i" (information) and the message text.
  COMMAND_MESSAGE = 3,
};

struct Assembler {
  /// An opcode word of opcodeTable or an AsmPseudoCommand.
  int32_t command = COMMAND_EMPTY;
  // Register numbers, -1 for none. The text form writes dstReg, accReg,
  // srcReg in this order.
  /// Read: source of an immediate operation, stored by "st", tested by a
  /// branch, second operand of a two-register operation.
  int32_t srcReg = -1;
  /// Written by an immediate operation or by "ld".
  int32_t dstReg = -1;
  /// First operand (and result) of a two-register operation.
  int32_t accReg = -1;
  /// Immediates in order: a value, an address, a play word.
  std::vector<int32_t> values;
  /// Name of a label entry, target of a branch, text of a message entry.
  std::string label;
  /// Shown behind the instruction in a text listing.
  std::string comment;
};

} // namespace vextro
