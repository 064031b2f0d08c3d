/*
 * Encodes the device-dependent instructions for Talumbo. Commands the device lacks throw instead
 * of returning an entry, and both play forms share one helper that checks the address register.
 * The methods keep no state: the caller passes the source line, and each call makes fresh entries.
 */
#include "CodeGen/AsmCommandsImpl.hpp"

#include "CodeGen/AsmEntry.hpp"
#include "CodeGen/UserAddresses.hpp"
#include "Compiler/CompilerExceptions.hpp"
#include "Messages/ErrorMessages.hpp"

namespace vextro {

namespace {
// Talumbo plays address waveform memory through R0 only.
Asm talumboPlay(const char* mnemonic, const char* checkName, int32_t reg, int32_t addrReg, int32_t addr,
                int32_t line) {
  // The address register is checked before the entry is made; the address itself travels as the
  // immediate.
  if (addrReg != 0) {
    throw ResourcesException(ErrorMessages::format(0, checkName));
  }
  return makeAsmEntry(opcodeWord(mnemonic), line, {-1, reg, 0, {addr}, {}});
}
} // namespace

// False makes playNode record zero marker bits, whatever markers the waveform has.
bool AsmCommandsImplTalumbo::usesChannelBits() const {
  return false;
}

Asm AsmCommandsImplTalumbo::wwvfq(int32_t) const {
  throw ResourcesException(ErrorMessages::format(11, "WWVFQ"));
}

Asm AsmCommandsImplTalumbo::wprf(int32_t line) const {
  return makeAsmEntry(opcodeWord("wprf"), line);
}

Asm AsmCommandsImplTalumbo::wvf(int32_t reg, int32_t addrReg, int32_t addr, int32_t line) const {
  return talumboPlay("wvf", "WVF", reg, addrReg, addr, line);
}

Asm AsmCommandsImplTalumbo::wvfi(int32_t reg, int32_t addrReg, int32_t addr, int32_t line) const {
  return talumboPlay("wvfi", "WVFI", reg, addrReg, addr, line);
}

Asm AsmCommandsImplTalumbo::wvft(int32_t) const {
  throw ResourcesException(ErrorMessages::format(11, "WVFT"));
}

Asm AsmCommandsImplTalumbo::brz(int32_t reg, const std::string& label, bool keep, int32_t line) const {
  // The register to test goes in the source slot and the target stays a label. Unlike the Vosket
  // version, register 0 gets no special case.
  Asm entry = makeAsmEntry(opcodeWord("brz"), line, {-1, -1, reg, {}, label});
  entry.keep = keep;
  return entry;
}

Asm AsmCommandsImplTalumbo::ssl(int32_t reg, int32_t line) const {
  // The register fills both the accumulator and the source slot, where Vosket puts register 0 in
  // the source slot.
  return makeAsmEntry(opcodeWord("ssl"), line, {-1, reg, reg, {}, {}});
}

Asm AsmCommandsImplTalumbo::ssr(int32_t reg, int32_t line) const {
  return makeAsmEntry(opcodeWord("ssr"), line, {-1, reg, reg, {}, {}});
}

// Stores register 0 to both handshake addresses, the ones nodeAccess writes 1 to, so that a
// program starts with them cleared.
AsmList AsmCommandsImplTalumbo::prologue(int32_t line) const {
  AsmList entries;
  entries.push_back(makeAsmEntry(opcodeWord("st"), line, {-1, -1, 0, {userAddress::handshakeLeader}, {}}));
  entries.push_back(makeAsmEntry(opcodeWord("st"), line, {-1, -1, 0, {userAddress::handshakeFollower}, {}}));
  return entries;
}

Asm AsmCommandsImplTalumbo::ldiotrig(int32_t reg, int32_t line) const {
  return makeAsmEntry(opcodeWord("ld"), line, {reg, -1, -1, {userAddress::dioTriggerTalumbo}, {}});
}

} // namespace vextro
