/*
 * Encodes the same device-dependent instructions for Vosket. Where the device has no separate
 * instruction, a method returns an empty or substitute entry rather than throwing, so shared code
 * can call it unconditionally. The play forms choose their opcode by whether an address register
 * is given, and the prologue adds nothing.
 */
#include "CodeGen/AsmCommandsImpl.hpp"

#include "CodeGen/AsmEntry.hpp"
#include "CodeGen/UserAddresses.hpp"

namespace vextro {

namespace {
// Without an address register the one-register form plays from the immediate address.
Asm vosketPlay(const char* twoRegister, const char* oneRegister, int32_t reg, int32_t addrReg, int32_t addr,
               int32_t line) {
  if (addrReg != 0) {
    // The two forms use different slots: here the play register is the accumulator operand and
    // addrReg the source, while the one-register form puts the play register in the source slot.
    return makeAsmEntry(opcodeWord(twoRegister), line, {-1, reg, addrReg, {addr}, {}});
  }
  return makeAsmEntry(opcodeWord(oneRegister), line, {-1, -1, reg, {addr}, {}});
}
} // namespace

bool AsmCommandsImplVosket::usesChannelBits() const {
  return true;
}

Asm AsmCommandsImplVosket::wwvfq(int32_t line) const {
  // This call emits the wprf opcode, while wprf below emits an empty command; Talumbo does the
  // reverse, refusing wwvfq and emitting wprf.
  return makeAsmEntry(opcodeWord("wprf"), line);
}

Asm AsmCommandsImplVosket::wprf(int32_t line) const {
  return makeAsmEntry(COMMAND_EMPTY, line);
}

Asm AsmCommandsImplVosket::wvf(int32_t reg, int32_t addrReg, int32_t addr, int32_t line) const {
  return vosketPlay("wvf", "wvfe", reg, addrReg, addr, line);
}

Asm AsmCommandsImplVosket::wvfi(int32_t reg, int32_t addrReg, int32_t addr, int32_t line) const {
  return vosketPlay("wvfi", "wvfei", reg, addrReg, addr, line);
}

Asm AsmCommandsImplVosket::wvft(int32_t line) const {
  return makeAsmEntry(opcodeWord("wvfet"), line, {-1, -1, 0, {0}, {}});
}

// Testing register 0 becomes an unconditional jmp with no register operand. The keep mark is set
// on either instruction.
Asm AsmCommandsImplVosket::brz(int32_t reg, const std::string& label, bool keep, int32_t line) const {
  Asm entry = reg != 0 ? makeAsmEntry(opcodeWord("brz"), line, {-1, -1, reg, {}, label})
                       : makeAsmEntry(opcodeWord("jmp"), line, {-1, -1, -1, {}, label});
  entry.keep = keep;
  return entry;
}

Asm AsmCommandsImplVosket::ssl(int32_t reg, int32_t line) const {
  return makeAsmEntry(opcodeWord("ssl"), line, {-1, reg, 0, {}, {}});
}

Asm AsmCommandsImplVosket::ssr(int32_t reg, int32_t line) const {
  return makeAsmEntry(opcodeWord("ssr"), line, {-1, reg, 0, {}, {}});
}

AsmList AsmCommandsImplVosket::prologue(int32_t) const {
  return {};
}

Asm AsmCommandsImplVosket::ldiotrig(int32_t reg, int32_t line) const {
  return makeAsmEntry(opcodeWord("ld"), line, {reg, -1, -1, {userAddress::dioTriggerVosket}, {}});
}

} // namespace vextro
