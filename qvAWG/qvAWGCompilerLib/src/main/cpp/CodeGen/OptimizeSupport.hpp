/*
 * Answers what an entry does to registers and control flow, so that the passes agree on it. The
 * register questions rest on the use bits from opcodeRegisterUse, the branch questions on opcodes
 * looked up once at the first call.
 */
#pragma once
// Facts about entries that the optimiser's passes share.

#include "Assembler/OpcodeProperties.hpp"
#include "CodeGen/Asm.hpp"
#include "CodeGen/OpcodeTable.hpp"

namespace vextro::impl {

inline bool isSkippedEntry(const Asm& entry) {
  return entry.instruction.command == COMMAND_EMPTY || entry.instruction.command == COMMAND_LABEL;
}

inline bool isBranchEntry(const Asm& entry) {
  static const int32_t brz = opcodeOf("brz");
  static const int32_t brnz = opcodeOf("brnz");
  static const int32_t brgz = opcodeOf("brgz");
  static const int32_t jmp = opcodeOf("jmp");
  const int32_t command = entry.instruction.command;
  return command == brz || command == brnz || command == brgz || command == jmp;
}

// "brz" on register 0 counts as a jump because that register holds zero.
inline bool isUnconditionalJump(const Asm& entry) {
  static const int32_t brz = opcodeOf("brz");
  static const int32_t jmp = opcodeOf("jmp");
  const int32_t command = entry.instruction.command;
  return command == jmp || (command == brz && entry.instruction.srcReg == 0);
}

// Bit 1 of the use covers srcReg. accReg is read when the use is exactly 1 or 7, so with a use of
// 3 it is ignored.
inline bool entryReads(const Asm& entry, int32_t reg) {
  const int32_t use = opcodeRegisterUse(entry.instruction.command);
  return (entry.instruction.srcReg == reg && (use & 1) != 0) ||
         (entry.instruction.accReg == reg && (use == 1 || use == 7));
}

inline bool entryWrites(const Asm& entry, int32_t reg) {
  const int32_t use = opcodeRegisterUse(entry.instruction.command);
  return (entry.instruction.dstReg == reg && (use & 2) != 0) || (entry.instruction.accReg == reg && use == 7);
}

/// No entry other than the one at the given position reads the register.
inline bool onlyReaderAt(const AsmList& list, std::size_t position, int32_t reg) {
  // Entries in front of the position are searched as well, since a loop can lead back to them.
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (k != position && entryReads(list[k], reg)) {
      return false;
    }
  }
  return true;
}

// The registers and the label stay in the entry; reloadConstants relies on the registers to
// recognise an emptied low half.
inline void removeEntry(Asm& entry) {
  entry.instruction.command = COMMAND_EMPTY;
}

} // namespace vextro::impl
