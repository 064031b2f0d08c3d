#pragma once
// The one place that makes instruction-list entries: each builder knows its
// opcode word, operand layout and register checks, stamps the current
// source line, draws the entry's id and returns the finished entry (or the
// entries one request needs). A checked register of -1 throws
// ResourcesException "<NAME> command without valid register" and makes
// nothing. Target-specific forms go to the device back end.

#include "CodeGen/Asm.hpp"
#include "CodeGen/AsmCommandsImpl.hpp"
#include "DeviceType.hpp"

#include <memory>
#include <string>

namespace vextro {

class Value;
struct Waveform;

class AsmCommands {
public:
  explicit AsmCommands(DeviceType deviceType);

  /// The immediate operand of a number: rounded down, then taken as a
  /// 32-bit word (from -2^31 to 2^32 - 1). Anything else, NaN included,
  /// throws ResourcesException "undefined value, out of range".
  static int32_t toImmediate(double number);

  bool usesChannelBits() const { return impl->usesChannelBits(); }

  Asm wprf();
  Asm wwvf();
  Asm sync();
  Asm trap();
  Asm irpt();
  Asm end();
  Asm nop();

  Asm cwvf(int32_t value);
  Asm wtrigi(int32_t value);
  Asm cwvfr(int32_t reg);
  Asm setRegZero(int32_t reg);
  Asm setRegOne(int32_t reg);
  /// "st" of R0 to user address 64 + n.
  Asm stZero(int32_t n);

  Asm ld(int32_t reg, int32_t address);
  Asm st(int32_t reg, int32_t address);
  Asm ldio(int32_t reg);
  Asm sdio(int32_t reg);
  Asm sdi(int32_t reg);
  Asm ltrig(int32_t reg);
  Asm strig(int32_t reg);
  Asm luser(int32_t reg, int32_t address);
  Asm suser(int32_t reg, int32_t address);
  /// Reads counter n.
  Asm lcnt(int32_t reg, int32_t n);

  Asm brz(int32_t reg, const std::string& label, bool keep = false);
  /// Unconditional: brz on R0.
  Asm branch(const std::string& label, bool keep = false);
  Asm brnz(int32_t reg, const std::string& label, bool keep = false);
  Asm brgz(int32_t reg, const std::string& label, bool keep = false);

  Asm prf(int32_t a, int32_t b, int32_t value);
  Asm wtrig(int32_t a, int32_t b);
  /// A two-register operation a = a op b; checked under the word's mnemonic.
  Asm regOp(int32_t word, int32_t a, int32_t b);
  Asm addr(int32_t a, int32_t b);
  Asm subr(int32_t a, int32_t b);
  Asm andr(int32_t a, int32_t b);
  Asm orr(int32_t a, int32_t b);
  Asm xnorr(int32_t a, int32_t b);

  /// One unsigned immediate operation, unsplit.
  Asm immUOp(int32_t word, int32_t destination, int32_t source, double number);
  Asm addiu(int32_t destination, int32_t source, double number);
  Asm addiu(int32_t destination, int32_t source, const Value& number);
  Asm andiu(int32_t destination, int32_t source, double number);
  Asm andiu(int32_t destination, int32_t source, const Value& number);
  Asm oriu(int32_t destination, int32_t source, double number);
  Asm oriu(int32_t destination, int32_t source, const Value& number);
  Asm xnoriu(int32_t destination, int32_t source, double number);
  Asm xnoriu(int32_t destination, int32_t source, const Value& number);

  /// destination = source op number, split over several entries when the
  /// number does not fit the 20-bit immediate; only addi, andi, ori and
  /// xnori can be split (ResourcesException 180 for another word).
  AsmList immOp(int32_t word, int32_t destination, int32_t source, double number);
  AsmList addi(int32_t destination, int32_t source, double number);
  AsmList addi(int32_t destination, int32_t source, const Value& number);
  AsmList andi(int32_t destination, int32_t source, double number);
  AsmList andi(int32_t destination, int32_t source, const Value& number);
  AsmList ori(int32_t destination, int32_t source, double number);
  AsmList ori(int32_t destination, int32_t source, const Value& number);
  AsmList xnori(int32_t destination, int32_t source, double number);
  AsmList xnori(int32_t destination, int32_t source, const Value& number);

  Asm wvf(int32_t a, int32_t b, int32_t value);
  Asm wvfi(int32_t a, int32_t b, int32_t value);
  Asm wvft();
  Asm ssl(int32_t reg);
  Asm ssr(int32_t reg);
  Asm ldiotrig(int32_t reg);
  AsmList prologue();

  /// Line 0 whatever line holds.
  Asm label(const std::string& name);
  /// Delivered as an error or information message by the optimiser; line 0.
  Asm message(const std::string& text, bool isError);

  // Empty entries carrying a new placement node of the kind the name says.
  Asm branchNode();
  Asm loopNode();
  Asm loadNode();
  Asm syncNode();
  Asm dummyPlayNode();
  Asm rateNode(int32_t rate);
  Asm setPrecompNode(int32_t flags);
  Asm setVarNode(int32_t reg);
  Asm wtrigNode(int32_t value);
  Asm lockNode(const std::shared_ptr<Waveform>& waveform);
  Asm unlockNode(const std::shared_ptr<Waveform>& waveform);
  /// Marks a given waveform used.
  Asm prefetchNode(const std::shared_ptr<Waveform>& waveform, int32_t reg, int32_t length);
  /// The channel mask and marker bits come from the waveform (both 0 for
  /// none, which sets noWave); marks a given waveform used.
  Asm playNode(const std::shared_ptr<Waveform>& waveform, bool now, int32_t rate, int32_t inverseChannelMask,
               bool secondaryMask, int32_t reg, int32_t length, int32_t triggerIndex);
  Asm tableNode(int32_t tableIndex, const std::shared_ptr<Waveform>& waveform, bool now, int32_t rate,
                int32_t inverseChannelMask, bool secondaryMask, int32_t reg, int32_t length);

  /// a = value, then a to user address 98 and b to 99.
  AsmList smap(int32_t a, int32_t b, double value);
  /// The handshake of the AWGs of a channel group after a node write; the
  /// leader is the AWG with index 0.
  AsmList nodeAccess(int32_t a, int32_t b, bool leader);

  std::unique_ptr<AsmCommandsImpl> impl;
  /// The source line every entry but labels and messages takes.
  int32_t line = 0;

private:
  Asm nodeEntry(int32_t kind);
};

} // namespace vextro
