/*
 * Builds the instructions that carry a constant, turning double numbers into 32-bit immediates.
 * Single-entry builders go through immUOp; those that may need several entries go through immOp,
 * which splits a constant too wide for one instruction and therefore returns a list. The Value
 * overloads only convert to double first. smap and nodeAccess build on addi, naming register 0 as
 * the source to load a plain constant, and their entries must stay in list order.
 */
#include "CodeGen/AsmCommands.hpp"

#include "CodeGen/AsmEntry.hpp"
#include "CodeGen/RegisterCheck.hpp"
#include "CodeGen/UserAddresses.hpp"
#include "FrontEnd/Resources.hpp"
#include "Value.hpp"

#include <cmath>

namespace vextro {

namespace {
constexpr uint32_t lowImmediateMask = 0xFFF;
constexpr int lowImmediateBits = 12;
// The two handshake steps of a channel group wait on these trigger bits.
constexpr double handshakeStartBit = 0x800000;
constexpr double handshakeEndBit = 0x400000;

void appendEntries(AsmList& entries, AsmList more) {
  for (Asm& entry : more) {
    entries.push_back(std::move(entry));
  }
}
} // namespace

// Rounds down, then keeps the 32-bit pattern: -0.5 becomes -1, and 4294967295 also comes back as
// -1 because unsigned values share the signed result type.
int32_t AsmCommands::toImmediate(double number) {
  const double whole = std::floor(number);
  if (whole >= -2147483648.0 && whole < 0) {
    return static_cast<int32_t>(whole);
  }
  if (whole >= 0 && whole <= 4294967295.0) {
    return static_cast<int32_t>(static_cast<uint32_t>(whole));
  }
  // NaN ends here too, since it fails both range comparisons.
  throw ResourcesException(ErrorMessages::text(179));
}

Asm AsmCommands::immUOp(int32_t word, int32_t destination, int32_t source, double number) {
  const std::string name = mnemonicOf(word);
  checkRegister(destination, name);
  checkRegister(source, name);
  return makeAsmEntry(word, line, {destination, -1, source, {toImmediate(number)}, {}});
}

Asm AsmCommands::addiu(int32_t d, int32_t s, double number) {
  return immUOp(opcodeWord("addiu"), d, s, number);
}
Asm AsmCommands::addiu(int32_t d, int32_t s, const Value& number) {
  return addiu(d, s, number.toDouble());
}
Asm AsmCommands::andiu(int32_t d, int32_t s, double number) {
  return immUOp(opcodeWord("andiu"), d, s, number);
}
Asm AsmCommands::andiu(int32_t d, int32_t s, const Value& number) {
  return andiu(d, s, number.toDouble());
}
Asm AsmCommands::oriu(int32_t d, int32_t s, double number) {
  return immUOp(opcodeWord("oriu"), d, s, number);
}
Asm AsmCommands::oriu(int32_t d, int32_t s, const Value& number) {
  return oriu(d, s, number.toDouble());
}
Asm AsmCommands::xnoriu(int32_t d, int32_t s, double number) {
  return immUOp(opcodeWord("xnoriu"), d, s, number);
}
Asm AsmCommands::xnoriu(int32_t d, int32_t s, const Value& number) {
  return xnoriu(d, s, number.toDouble());
}

// Emits one entry when the constant fits. Otherwise addi takes the low 12 bits and addiu the other
// 20: 0x12345678 splits into 0x678 and 0x12345. An add applies both parts to the destination in
// turn, while the and, or and xnor forms build the constant in a register and then switch to their
// register opcode.
AsmList AsmCommands::immOp(int32_t word, int32_t destination, int32_t source, double number) {
  const std::string name = mnemonicOf(word);
  checkRegister(destination, name);
  checkRegister(source, name);
  const int32_t value = toImmediate(number);
  AsmList entries;
  // The test sees the number before wrapping, so 4294967295 is not judged as the -1 it has become
  // in value.
  if (fitsSignedImmediate(number)) {
    entries.push_back(makeAsmEntry(word, line, {destination, -1, source, {value}, {}}));
    return entries;
  }
  const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(value) & lowImmediateMask);
  // Shifting as unsigned keeps the high part within 0 to 0xFFFFF for negative values too; -5000
  // gives 0xFFFFE.
  const int32_t high = static_cast<int32_t>(static_cast<uint32_t>(value) >> lowImmediateBits);
  const int32_t addiWord = opcodeWord("addi");
  if (word == addiWord) {
    entries.push_back(makeAsmEntry(addiWord, line, {destination, -1, source, {low}, {}}));
    if (high != 0) {
      entries.push_back(immUOp(opcodeWord("addiu"), destination, destination, high));
    }
    return entries;
  }
  int32_t combine = -1;
  if (word == opcodeWord("andi")) {
    combine = opcodeWord("andr");
  } else if (word == opcodeWord("ori")) {
    combine = opcodeWord("orr");
  } else if (word == opcodeWord("xnori")) {
    combine = opcodeWord("xnorr");
  } else {
    // Reached only for a constant that does not fit, and before a register is drawn.
    throw ResourcesException(ErrorMessages::format(180, name));
  }
  // The constant is built first; when the destination is also the source it
  // would overwrite the source, so it goes into a register of its own.
  const int32_t constantRegister = destination == source ? Resources::nextRegister() : destination;
  entries.push_back(makeAsmEntry(addiWord, line, {constantRegister, -1, 0, {low}, {}}));
  if (high != 0) {
    entries.push_back(immUOp(opcodeWord("addiu"), constantRegister, constantRegister, high));
  }
  // With a shared register the destination still holds the source and is combined with the
  // constant; otherwise it holds the constant and is combined with the source.
  entries.push_back(destination == source ? regOp(combine, destination, constantRegister)
                                          : regOp(combine, destination, source));
  return entries;
}

AsmList AsmCommands::addi(int32_t d, int32_t s, double number) {
  return immOp(opcodeWord("addi"), d, s, number);
}
AsmList AsmCommands::addi(int32_t d, int32_t s, const Value& number) {
  return addi(d, s, number.toDouble());
}
AsmList AsmCommands::andi(int32_t d, int32_t s, double number) {
  return immOp(opcodeWord("andi"), d, s, number);
}
AsmList AsmCommands::andi(int32_t d, int32_t s, const Value& number) {
  return andi(d, s, number.toDouble());
}
AsmList AsmCommands::ori(int32_t d, int32_t s, double number) {
  return immOp(opcodeWord("ori"), d, s, number);
}
AsmList AsmCommands::ori(int32_t d, int32_t s, const Value& number) {
  return ori(d, s, number.toDouble());
}
AsmList AsmCommands::xnori(int32_t d, int32_t s, double number) {
  return immOp(opcodeWord("xnori"), d, s, number);
}
AsmList AsmCommands::xnori(int32_t d, int32_t s, const Value& number) {
  return xnori(d, s, number.toDouble());
}

// Overwrites a with the value, but stores b as it stands, so b must be loaded beforehand.
AsmList AsmCommands::smap(int32_t a, int32_t b, double value) {
  checkRegister(a, "SMAP");
  checkRegister(b, "SMAP");
  AsmList entries = addi(a, 0, value);
  entries.push_back(st(a, userAddress::smapFirst));
  entries.push_back(st(b, userAddress::smapSecond));
  return entries;
}

// Register a is loaded twice, so its first constant must be used before the second load. b keeps
// the end bit throughout and has to be a different register. The leader writes 1 to its address
// before waiting for the start bit; the follower waits for that bit first and then writes 1 to its
// own.
AsmList AsmCommands::nodeAccess(int32_t a, int32_t b, bool leader) {
  AsmList entries = addi(b, 0, handshakeEndBit);
  if (leader) {
    appendEntries(entries, addi(a, 0, 1));
    entries.push_back(suser(a, userAddress::handshakeLeader));
    appendEntries(entries, addi(a, 0, handshakeStartBit));
    entries.push_back(wtrig(a, a));
    entries.push_back(st(0, userAddress::handshakeLeader));
    entries.push_back(wtrig(b, b));
    entries.push_back(st(0, userAddress::handshakeLeader));
  } else {
    appendEntries(entries, addi(a, 0, handshakeStartBit));
    entries.push_back(wtrig(a, a));
    appendEntries(entries, addi(a, 0, 1));
    entries.push_back(suser(a, userAddress::handshakeFollower));
    entries.push_back(wtrig(b, b));
    entries.push_back(st(0, userAddress::handshakeFollower));
  }
  return entries;
}

} // namespace vextro
