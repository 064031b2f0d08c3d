#pragma once
// The instructions whose form depends on the target device. The builders
// (AsmCommands) hand these to the back end of the compiler's device type;
// each operation returns finished entries at the given source line.

#include "CodeGen/Asm.hpp"
#include "DeviceType.hpp"

#include <memory>
#include <string>

namespace vextro {

class AsmCommandsImpl {
public:
  virtual ~AsmCommandsImpl() = default;

  /// Play and table nodes carry per-channel marker bits.
  virtual bool usesChannelBits() const = 0;
  virtual Asm wwvfq(int32_t line) const = 0;
  virtual Asm wprf(int32_t line) const = 0;
  /// Plays the waveform at addr (or at the address in addrReg when not 0)
  /// with the play word in reg.
  virtual Asm wvf(int32_t reg, int32_t addrReg, int32_t addr, int32_t line) const = 0;
  /// The indexed form of wvf.
  virtual Asm wvfi(int32_t reg, int32_t addrReg, int32_t addr, int32_t line) const = 0;
  virtual Asm wvft(int32_t line) const = 0;
  /// Branches to label when reg is zero (always for R0).
  virtual Asm brz(int32_t reg, const std::string& label, bool keep, int32_t line) const = 0;
  virtual Asm ssl(int32_t reg, int32_t line) const = 0;
  virtual Asm ssr(int32_t reg, int32_t line) const = 0;
  /// What every program starts with.
  virtual AsmList prologue(int32_t line) const = 0;
  /// Loads the DIO trigger word into reg.
  virtual Asm ldiotrig(int32_t reg, int32_t line) const = 0;
};

/// Vosket (device type 1): two-register plays, jumps, marker bits.
class AsmCommandsImplVosket : public AsmCommandsImpl {
public:
  bool usesChannelBits() const override;
  Asm wwvfq(int32_t line) const override;
  /// An empty entry: Vosket needs no wprf.
  Asm wprf(int32_t line) const override;
  Asm wvf(int32_t reg, int32_t addrReg, int32_t addr, int32_t line) const override;
  Asm wvfi(int32_t reg, int32_t addrReg, int32_t addr, int32_t line) const override;
  Asm wvft(int32_t line) const override;
  Asm brz(int32_t reg, const std::string& label, bool keep, int32_t line) const override;
  Asm ssl(int32_t reg, int32_t line) const override;
  Asm ssr(int32_t reg, int32_t line) const override;
  AsmList prologue(int32_t line) const override;
  Asm ldiotrig(int32_t reg, int32_t line) const override;
};

/// Talumbo (device type 0): plays address through R0 only; wvft and wwvfq
/// throw ResourcesException "<NAME> is not a valid opcode", a second play
/// register "<NAME> command without valid register".
class AsmCommandsImplTalumbo : public AsmCommandsImpl {
public:
  bool usesChannelBits() const override;
  Asm wwvfq(int32_t line) const override;
  Asm wprf(int32_t line) const override;
  Asm wvf(int32_t reg, int32_t addrReg, int32_t addr, int32_t line) const override;
  Asm wvfi(int32_t reg, int32_t addrReg, int32_t addr, int32_t line) const override;
  Asm wvft(int32_t line) const override;
  Asm brz(int32_t reg, const std::string& label, bool keep, int32_t line) const override;
  Asm ssl(int32_t reg, int32_t line) const override;
  Asm ssr(int32_t reg, int32_t line) const override;
  /// Clears the handshake user addresses 68 and 69.
  AsmList prologue(int32_t line) const override;
  Asm ldiotrig(int32_t reg, int32_t line) const override;
};

/// Vosket for device type 1, Talumbo for any other.
std::unique_ptr<AsmCommandsImpl> createAsmCommandsImpl(DeviceType deviceType);

} // namespace vextro
