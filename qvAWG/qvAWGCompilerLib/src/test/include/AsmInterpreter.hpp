#pragma once
// Runs instruction entries on 32-bit registers, R0 reading 0: the register
// arithmetic, logic and branches the compiler emits for expressions and
// control flow, enough to check compiled code against the value it must
// leave. Labels and empty entries are skipped.

#include "CodeGen/Asm.hpp"
#include "CodeGen/OpcodeTable.hpp"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

namespace vextro {
namespace testing {

using Registers = std::map<int32_t, uint32_t>;

/// The registers after the code ran from the given ones; std::runtime_error
/// for an instruction it does not know or more than maxSteps entries run.
inline Registers runAsm(const AsmList& code, Registers registers, size_t maxSteps = 100000) {
  std::map<std::string, size_t> labels;
  for (size_t i = 0; i < code.size(); ++i) {
    if (code[i].instruction.command == COMMAND_LABEL) {
      labels[code[i].instruction.label] = i;
    }
  }
  size_t steps = 0;
  for (size_t pc = 0; pc < code.size(); ++pc) {
    const Assembler& op = code[pc].instruction;
    if (op.command == COMMAND_LABEL || op.command == COMMAND_EMPTY) {
      continue;
    }
    if (++steps > maxSteps) {
      throw std::runtime_error("no end after " + std::to_string(maxSteps) + " steps");
    }
    registers[0] = 0;
    const std::string mnemonic = mnemonicOf(op.command);
    const auto immediate = [&op] { return static_cast<uint32_t>(op.values.at(0)); };
    const auto jump = [&](bool taken) {
      if (taken) {
        pc = labels.at(op.label);
      }
    };
    if (mnemonic == "addi") {
      registers[op.dstReg] = registers[op.srcReg] + immediate();
    } else if (mnemonic == "addiu") {
      registers[op.dstReg] = registers[op.srcReg] + (immediate() << 12);
    } else if (mnemonic == "andi") {
      registers[op.dstReg] = registers[op.srcReg] & immediate();
    } else if (mnemonic == "ori") {
      registers[op.dstReg] = registers[op.srcReg] | immediate();
    } else if (mnemonic == "xnori") {
      registers[op.dstReg] = ~(registers[op.srcReg] ^ immediate());
    } else if (mnemonic == "addr") {
      registers[op.accReg] += registers[op.srcReg];
    } else if (mnemonic == "subr") {
      registers[op.accReg] -= registers[op.srcReg];
    } else if (mnemonic == "andr") {
      registers[op.accReg] &= registers[op.srcReg];
    } else if (mnemonic == "orr") {
      registers[op.accReg] |= registers[op.srcReg];
    } else if (mnemonic == "ssl") {
      registers[op.accReg] <<= 1;
    } else if (mnemonic == "ssr") {
      registers[op.accReg] = static_cast<uint32_t>(static_cast<int32_t>(registers[op.accReg]) >> 1);
    } else if (mnemonic == "brz") {
      jump(registers[op.srcReg] == 0);
    } else if (mnemonic == "brnz") {
      jump(registers[op.srcReg] != 0);
    } else if (mnemonic == "brgz") {
      jump(static_cast<int32_t>(registers[op.srcReg]) > 0);
    } else {
      throw std::runtime_error("cannot run " + mnemonic);
    }
  }
  registers[0] = 0;
  return registers;
}

} // namespace testing
} // namespace vextro
