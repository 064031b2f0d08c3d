#pragma once
// Per-opcode facts the timing analysis, the optimiser and the compiler
// consult. Words not in opcodeTable, the pseudo commands and -1 give 0.

#include <cstdint>

namespace vextro {

/// The operand layout the assembler encodes: 1 "ld", 3 the register
/// operations and plays, 4 the one-word control and store instructions, 0 "end".
int32_t opcodeFormat(int32_t word);
/// Sequencer cycles the instruction takes.
int32_t opcodeCycles(int32_t word);
/// Bits: 1 reads a register, 2 writes its first register, 4 also reads
/// the register it writes.
int32_t opcodeRegisterUse(int32_t word);

} // namespace vextro
