/*
 * Builds single assembler entries for the code generator. Common commands are put together here
 * from an opcode word, the current line and an operand list, while those that vary by device are
 * passed to impl. In the operand list -1 marks an unused register slot; the first slot is the
 * register written by ld and addi, and the third the one that st stores. Many commands are just ld
 * or st with a fixed address.
 */
#include "CodeGen/AsmCommands.hpp"

#include "CodeGen/AsmEntry.hpp"
#include "CodeGen/RegisterCheck.hpp"
#include "CodeGen/UserAddresses.hpp"

namespace vextro {

// The device type is used once, to pick the implementation; the commands below never test it
// again.
AsmCommands::AsmCommands(DeviceType deviceType) : impl(createAsmCommandsImpl(deviceType)) {}

Asm AsmCommands::wprf() {
  return makeAsmEntry(opcodeWord("wprf"), line);
}
Asm AsmCommands::wwvf() {
  return makeAsmEntry(opcodeWord("wwvf"), line);
}
Asm AsmCommands::sync() {
  return makeAsmEntry(opcodeWord("sync"), line);
}
Asm AsmCommands::trap() {
  return makeAsmEntry(opcodeWord("trap"), line);
}
Asm AsmCommands::irpt() {
  return makeAsmEntry(opcodeWord("irpt"), line);
}
Asm AsmCommands::end() {
  return makeAsmEntry(opcodeWord("end"), line);
}
Asm AsmCommands::nop() {
  return makeAsmEntry(opcodeWord("nop"), line);
}

Asm AsmCommands::cwvf(int32_t value) {
  return makeAsmEntry(opcodeWord("cwvf"), line, {-1, -1, -1, {value}, {}});
}
Asm AsmCommands::wtrigi(int32_t value) {
  return makeAsmEntry(opcodeWord("wtrigi"), line, {-1, -1, -1, {value}, {}});
}
Asm AsmCommands::cwvfr(int32_t reg) {
  return makeAsmEntry(opcodeWord("cwvfr"), line, {-1, -1, reg, {}, {}});
}
// Adds the immediate to register 0 and writes the sum to reg. This relies on register 0 reading as
// zero, as do setRegOne and the addi loads in the built-ins.
Asm AsmCommands::setRegZero(int32_t reg) {
  return makeAsmEntry(opcodeWord("addi"), line, {reg, -1, 0, {0}, {}});
}
Asm AsmCommands::setRegOne(int32_t reg) {
  return makeAsmEntry(opcodeWord("addi"), line, {reg, -1, 0, {1}, {}});
}
// Stores register 0 at an offset from the clear base, so n = 2 writes to clearBase + 2. No
// register check is needed because the source is fixed.
Asm AsmCommands::stZero(int32_t n) {
  return makeAsmEntry(opcodeWord("st"), line, {-1, -1, 0, {userAddress::clearBase + n}, {}});
}

Asm AsmCommands::ld(int32_t reg, int32_t address) {
  checkRegister(reg, "LD");
  return makeAsmEntry(opcodeWord("ld"), line, {reg, -1, -1, {address}, {}});
}

Asm AsmCommands::st(int32_t reg, int32_t address) {
  checkRegister(reg, "ST");
  return makeAsmEntry(opcodeWord("st"), line, {-1, -1, reg, {address}, {}});
}

// The register is checked under this command's own name first, then again as LD inside ld. The
// other fixed-address loads and stores follow the same pattern.
Asm AsmCommands::ldio(int32_t reg) {
  checkRegister(reg, "LDIO");
  return ld(reg, userAddress::digitalIo);
}

Asm AsmCommands::sdio(int32_t reg) {
  checkRegister(reg, "SDIO");
  return st(reg, userAddress::digitalIo);
}

Asm AsmCommands::sdi(int32_t reg) {
  checkRegister(reg, "SDI");
  return st(reg, userAddress::sequenceIndex);
}

Asm AsmCommands::ltrig(int32_t reg) {
  checkRegister(reg, "LTRIG");
  return ld(reg, userAddress::trigger);
}

Asm AsmCommands::strig(int32_t reg) {
  checkRegister(reg, "STRIG");
  return st(reg, userAddress::trigger);
}

Asm AsmCommands::luser(int32_t reg, int32_t address) {
  checkRegister(reg, "LUSER");
  return ld(reg, address);
}

Asm AsmCommands::suser(int32_t reg, int32_t address) {
  checkRegister(reg, "SUSER");
  return st(reg, address);
}

// Counters sit at consecutive addresses: n = 3 reads counterBase + 3. The value of n is not
// range-checked here.
Asm AsmCommands::lcnt(int32_t reg, int32_t n) {
  checkRegister(reg, "LCNT");
  return ld(reg, userAddress::counterBase + n);
}

// This branch goes through impl, whereas brnz and brgz are built directly below.
Asm AsmCommands::brz(int32_t reg, const std::string& label, bool keep) {
  checkRegister(reg, "BRZ");
  return impl->brz(reg, label, keep, line);
}

// Register 0 reads as zero, so a branch on zero against it is always taken.
Asm AsmCommands::branch(const std::string& label, bool keep) {
  return brz(0, label, keep);
}

Asm AsmCommands::brnz(int32_t reg, const std::string& label, bool keep) {
  checkRegister(reg, "BRNZ");
  Asm entry = makeAsmEntry(opcodeWord("brnz"), line, {-1, -1, reg, {}, label});
  // makeAsmEntry takes no keep argument, so the flag is set on the finished entry.
  entry.keep = keep;
  return entry;
}

Asm AsmCommands::brgz(int32_t reg, const std::string& label, bool keep) {
  checkRegister(reg, "BRGZ");
  Asm entry = makeAsmEntry(opcodeWord("brgz"), line, {-1, -1, reg, {}, label});
  entry.keep = keep;
  return entry;
}

Asm AsmCommands::prf(int32_t a, int32_t b, int32_t value) {
  checkRegister(a, "PRF");
  checkRegister(b, "PRF");
  return makeAsmEntry(opcodeWord("prf"), line, {-1, a, b, {value}, {}});
}

Asm AsmCommands::wtrig(int32_t a, int32_t b) {
  checkRegister(a, "WTRIG");
  checkRegister(b, "WTRIG");
  return makeAsmEntry(opcodeWord("wtrig"), line, {-1, a, b, {}, {}});
}

// Shared by the two-register commands below. The mnemonic for the register check comes from the
// opcode word, so name and opcode cannot drift apart. The result lands in a, which is why
// getTrigger can return the register it passed first to andr.
Asm AsmCommands::regOp(int32_t word, int32_t a, int32_t b) {
  const std::string name = mnemonicOf(word);
  checkRegister(a, name);
  checkRegister(b, name);
  return makeAsmEntry(word, line, {-1, a, b, {}, {}});
}

Asm AsmCommands::addr(int32_t a, int32_t b) {
  return regOp(opcodeWord("addr"), a, b);
}
Asm AsmCommands::subr(int32_t a, int32_t b) {
  return regOp(opcodeWord("subr"), a, b);
}
Asm AsmCommands::andr(int32_t a, int32_t b) {
  return regOp(opcodeWord("andr"), a, b);
}
Asm AsmCommands::orr(int32_t a, int32_t b) {
  return regOp(opcodeWord("orr"), a, b);
}
Asm AsmCommands::xnorr(int32_t a, int32_t b) {
  return regOp(opcodeWord("xnorr"), a, b);
}

Asm AsmCommands::wvf(int32_t a, int32_t b, int32_t value) {
  checkRegister(a, "WVF");
  return impl->wvf(a, b, value, line);
}

Asm AsmCommands::wvfi(int32_t a, int32_t b, int32_t value) {
  checkRegister(a, "WVFI");
  return impl->wvfi(a, b, value, line);
}

Asm AsmCommands::wvft() {
  return impl->wvft(line);
}

Asm AsmCommands::ssl(int32_t reg) {
  checkRegister(reg, "SSL");
  return impl->ssl(reg, line);
}

Asm AsmCommands::ssr(int32_t reg) {
  checkRegister(reg, "SSR");
  return impl->ssr(reg, line);
}

Asm AsmCommands::ldiotrig(int32_t reg) {
  checkRegister(reg, "LDIOTRIG");
  return impl->ldiotrig(reg, line);
}

// Returns a list rather than one entry, so callers have to append all of it.
AsmList AsmCommands::prologue() {
  return impl->prologue(line);
}

Asm AsmCommands::label(const std::string& name) {
  return makeAsmEntry(COMMAND_LABEL, 0, {-1, -1, -1, {}, name});
}

// The kind is folded into the text as its first character, so "low" becomes "elow" for an error
// and "ilow" otherwise. A reader of the entry has to strip that character.
Asm AsmCommands::message(const std::string& text, bool isError) {
  return makeAsmEntry(COMMAND_MESSAGE, 0, {-1, -1, -1, {}, (isError ? "e" : "i") + text});
}

} // namespace vextro
