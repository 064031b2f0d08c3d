/*
 * Rewrites a private copy of an assembler list and returns it. prepare and run each load
 * m_instructions afresh, and the passes then edit that shared list in place. A deleted entry stays
 * as COMMAND_EMPTY, so indexes hold while a pass runs. In run, control flow is tidied first, then
 * zero loads are fused, registers are merged and messages are delivered last; each step but the
 * delivery depends on a flag.
 */
#include "CodeGen/Optimize.hpp"

#include "CodeGen/Node.hpp"
#include "CodeGen/OptimizeSupport.hpp"
#include "QVException.hpp"

#include <algorithm>
#include <utility>

namespace vextro {

using impl::isBranchEntry;
using impl::isUnconditionalJump;
using impl::removeEntry;

// Keeps a pointer to the constants, which must outlive the optimiser, and a weak pointer to the
// cancel callback, so an expired callback just means that nothing can cancel the run.
Optimize::Optimize(const DeviceConstants& deviceConstants, uint64_t flags, MessageCallback errorCallback,
                   MessageCallback infoCallback, std::weak_ptr<CancelCallback> cancelCallback)
    : m_deviceConstants(&deviceConstants), m_flags(flags), m_errorCallback(std::move(errorCallback)),
      m_infoCallback(std::move(infoCallback)), m_cancelCallback(std::move(cancelCallback)) {}

AsmList Optimize::prepare(const AsmList& list) {
  m_instructions = list;
  if ((m_flags & OPTIMIZE_UNREACHABLE) != 0) {
    removeUnreachable();
  }
  return m_instructions;
}

AsmList Optimize::run(const AsmList& list) {
  m_instructions = list;
  // Runs before the label passes because a removed branch can leave its label without a user.
  if ((m_flags & OPTIMIZE_BRANCH_TO_NEXT) != 0) {
    removeBranchToNext();
  }
  if ((m_flags & OPTIMIZE_UNUSED_LABELS) != 0) {
    removeUnusedLabels();
    mergeAdjacentLabels();
  }
  if ((m_flags & OPTIMIZE_ZERO_LOADS) != 0) {
    fuseZeroLoad();
  }
  if ((m_flags & OPTIMIZE_REGISTERS) != 0) {
    registerPass();
  }
  reportMessages();
  return m_instructions;
}

void Optimize::stopIfCancelled() const {
  const std::shared_ptr<CancelCallback> cancel = m_cancelCallback.lock();
  // A half-renamed list must not reach the assembler.
  if (cancel && cancel->cancel()) {
    QV_THROW(QVInterruptException("Compilation cancelled"));
  }
}

// Walks the list once with a flag that an unconditional jump sets and a label clears if a branch
// in front of it names it. Branches emptied earlier in the walk no longer count, so dead code does
// not keep the code after it alive.
void Optimize::removeUnreachable() {
  bool unreachable = false;
  for (std::size_t i = 0; i < m_instructions.size(); ++i) {
    Asm& entry = m_instructions[i];
    if (!unreachable) {
      unreachable = isUnconditionalJump(entry);
      continue;
    }
    if (entry.instruction.command == COMMAND_LABEL) {
      const std::string& name = entry.instruction.label;
      unreachable =
          std::none_of(m_instructions.begin(), m_instructions.begin() + static_cast<std::ptrdiff_t>(i),
                       [&](const Asm& e) { return isBranchEntry(e) && e.instruction.label == name; });
      continue;
    }
    removeEntry(entry);
    if (entry.node) {
      unlink(entry.node);
    }
  }
}

// Looks past emptied entries and other labels: in "jmp b", "a:", "b:" the jump goes. Conditional
// branches go too, since both outcomes arrive at the same place. Entries marked keep stay.
void Optimize::removeBranchToNext() {
  for (std::size_t i = 0; i < m_instructions.size(); ++i) {
    Asm& branch = m_instructions[i];
    if (!isBranchEntry(branch) || branch.keep) {
      continue;
    }
    for (std::size_t k = i + 1; k < m_instructions.size(); ++k) {
      const Assembler& next = m_instructions[k].instruction;
      if (next.command == COMMAND_LABEL && next.label == branch.instruction.label) {
        removeEntry(branch);
        break;
      }
      if (next.command != COMMAND_EMPTY && next.command != COMMAND_LABEL) {
        break;
      }
    }
  }
}

void Optimize::removeUnusedLabels() {
  for (Asm& entry : m_instructions) {
    if (entry.instruction.command != COMMAND_LABEL) {
      continue;
    }
    const bool used = std::any_of(m_instructions.begin(), m_instructions.end(), [&](const Asm& e) {
      return isBranchEntry(e) && e.instruction.label == entry.instruction.label;
    });
    if (!used) {
      removeEntry(entry);
      entry.instruction.label.clear();
    }
  }
}

// With labels a, b and c in a row, branches to b and c are renamed to a and both labels are
// emptied. The renaming has to come first, while the label's text is still there to compare. An
// emptied entry between two labels ends the row.
void Optimize::mergeAdjacentLabels() {
  for (std::size_t i = 0; i < m_instructions.size(); ++i) {
    if (m_instructions[i].instruction.command != COMMAND_LABEL) {
      continue;
    }
    const std::string kept = m_instructions[i].instruction.label;
    for (std::size_t k = i + 1; k < m_instructions.size(); ++k) {
      Asm& following = m_instructions[k];
      if (following.instruction.command != COMMAND_LABEL) {
        break;
      }
      for (Asm& branch : m_instructions) {
        if (isBranchEntry(branch) && branch.instruction.label == following.instruction.label) {
          branch.instruction.label = kept;
        }
      }
      removeEntry(following);
      following.instruction.label.clear();
    }
  }
}

// Turns r5 = R0 + 0 followed by r5 = r5 + 7 into r5 = R0 + 7. The two entries must be direct
// neighbours; an emptied entry between them prevents the fusion.
void Optimize::fuseZeroLoad() {
  static const int32_t addi = opcodeOf("addi");
  static const int32_t addiu = opcodeOf("addiu");
  for (std::size_t i = 0; i + 1 < m_instructions.size(); ++i) {
    Asm& load = m_instructions[i];
    Asm& next = m_instructions[i + 1];
    const Assembler& zero = load.instruction;
    if (zero.command != addi || load.keep || zero.srcReg != 0 || zero.values.size() != 1 ||
        zero.values[0] != 0) {
      continue;
    }
    if ((next.instruction.command != addi && next.instruction.command != addiu) ||
        next.instruction.srcReg != zero.dstReg) {
      continue;
    }
    // Without the load the register keeps whatever it held, so only a next
    // entry that reads it alone (or writes it anew) may take R0 instead.
    if (next.instruction.dstReg != zero.dstReg && !impl::onlyReaderAt(m_instructions, i + 1, zero.dstReg)) {
      continue;
    }
    removeEntry(load);
    next.instruction.srcReg = 0;
  }
}

// The first character picks the callback and is cut off: "eToo long" sends "Too long" to the error
// callback. The entry is emptied even if no callback is set or the text is empty.
void Optimize::reportMessages() {
  for (Asm& entry : m_instructions) {
    if (entry.instruction.command != COMMAND_MESSAGE) {
      continue;
    }
    const std::string& text = entry.instruction.label;
    if (!text.empty() && text[0] == 'e' && m_errorCallback) {
      m_errorCallback(text.substr(1), entry.line);
    } else if (!text.empty() && text[0] == 'i' && m_infoCallback) {
      m_infoCallback(text.substr(1), entry.line);
    }
    removeEntry(entry);
  }
}

} // namespace vextro
