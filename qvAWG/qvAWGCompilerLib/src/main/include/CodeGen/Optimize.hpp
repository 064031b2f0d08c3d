#pragma once
// Rewrites the compiler's instruction list: drops unreachable code, needless
// branches and labels, zero loads and unread results, folds copies, maps the
// code generator's registers onto the device's, and reports the messages
// sequencer code left in the list. One object serves one compilation.

#include "CodeGen/Asm.hpp"
#include "CodeGen/OptimizeException.hpp"
#include "DeviceConstants.hpp"
#include "VectorTransferCallbacks.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vextro {

/// Optimize flags; the AWG module sets all of them.
enum OptimizeFlag : uint64_t {
  OPTIMIZE_BRANCH_TO_NEXT = 1,
  OPTIMIZE_UNUSED_LABELS = 2,
  OPTIMIZE_UNREACHABLE = 4,
  OPTIMIZE_ZERO_LOADS = 8,
  OPTIMIZE_REGISTERS = 16,
};

class Optimize {
public:
  /// Message text and source line.
  using MessageCallback = std::function<void(const std::string&, int32_t)>;

  /// The constants must outlive the optimiser.
  Optimize(const DeviceConstants& deviceConstants, uint64_t flags, MessageCallback errorCallback,
           MessageCallback infoCallback, std::weak_ptr<CancelCallback> cancelCallback);

  /// Drops unreachable code (flag 4); run before waveform loads are placed.
  AsmList prepare(const AsmList& list);
  /// The passes of flags 1, 2, 8 and 16, then reports and drops the message
  /// entries. OptimizeException "run out of free registers, please reduce
  /// complexity" at the first use of a register that finds no place, even
  /// after constants are reloaded near their uses; QVInterruptException
  /// when the cancel query stops the register pass.
  AsmList run(const AsmList& list);

  /// The list as the last pass left it.
  const AsmList& getInstructions() const { return m_instructions; }

private:
  void removeUnreachable();
  void removeBranchToNext();
  void removeUnusedLabels();
  void mergeAdjacentLabels();
  void fuseZeroLoad();
  void registerPass();
  void scanRegisters();
  void coalesceRegisters(int32_t bound);
  void reloadConstants();
  void reportMessages();
  void stopIfCancelled() const;
  int32_t highestRegister() const;

  const DeviceConstants* m_deviceConstants;
  uint64_t m_flags;
  AsmList m_instructions;
  MessageCallback m_errorCallback;
  MessageCallback m_infoCallback;
  std::weak_ptr<CancelCallback> m_cancelCallback;
};

} // namespace vextro
