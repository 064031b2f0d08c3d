/*
 * Gives an Asm entry its id from AsmIdCounter, whether built empty or from an instruction.
 */
#include "CodeGen/Asm.hpp"

#include "CodeGen/AsmIdCounter.hpp"

#include <utility>

namespace vextro {

Asm::Asm() : asmId(AsmIdCounter::next()) {}

Asm::Asm(Assembler instruction, int32_t line)
    : asmId(AsmIdCounter::next()), instruction(std::move(instruction)), line(line) {}

} // namespace vextro
