/*
 * Fits the registers of the list into those the device has. Unneeded writes and copies are dropped
 * first; then registers whose live ranges do not overlap are merged, lower numbers absorbing
 * higher ones. If that runs out of registers, the list is restored, constant loads are repeated
 * near their distant readers to shorten the ranges, and the merge is tried once more. The ranges
 * hold list positions, so the list must not grow or shrink during a merge.
 */
#include "CodeGen/AsmIdCounter.hpp"
#include "CodeGen/Optimize.hpp"
#include "CodeGen/OptimizeSupport.hpp"
#include "FrontEnd/Resources.hpp"
#include "Messages/ErrorMessages.hpp"

#include <algorithm>
#include <deque>
#include <iterator>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace vextro {

using impl::entryReads;
using impl::entryWrites;
using impl::isBranchEntry;
using impl::isSkippedEntry;
using impl::removeEntry;

namespace {

// Positions of one register's uses; -1 separates the ranges of registers
// merged into it.
using LiveRange = std::deque<int64_t>;

constexpr int64_t rangeGap = -1;

/// Entries put in front of each position of a list, summed up to a position
/// in logarithmic time (a Fenwick tree).
class ReloadCounts {
public:
  explicit ReloadCounts(std::size_t size) : m_tree(size + 1, 0) {}
  void add(std::size_t position, std::size_t count) {
    // k & (~k + 1) is the lowest set bit of k. Adding at position 2 updates the nodes 3, 4, 8 and
    // so on, while upTo(4) sums the nodes 5 and 4, so it meets the added count once, in node 4.
    // Node 0 is unused, hence the extra element and the + 1 on positions.
    for (std::size_t k = position + 1; k < m_tree.size(); k += k & (~k + 1)) {
      m_tree[k] += count;
    }
  }
  /// The entries in front of the positions 0 to position.
  std::size_t upTo(std::size_t position) const {
    std::size_t sum = 0;
    for (std::size_t k = position + 1; k > 0; k -= k & (~k + 1)) {
      sum += m_tree[k];
    }
    return sum;
  }

private:
  std::vector<std::size_t> m_tree;
};

} // namespace

// Starting at 0 makes an empty list, or one whose register fields are all negative, give 0;
// coalesceRegisters then has nothing to do.
int32_t Optimize::highestRegister() const {
  int32_t highest = 0;
  for (const Asm& entry : m_instructions) {
    if (!isSkippedEntry(entry)) {
      highest =
          std::max({highest, entry.instruction.srcReg, entry.instruction.dstReg, entry.instruction.accReg});
    }
  }
  return highest;
}

// Merging renames registers in place before it may throw, so the retry needs the saved copy. The
// highest register is computed again because the reloads bring in fresh register numbers. A second
// OptimizeException goes to the caller.
void Optimize::registerPass() {
  scanRegisters();
  const AsmList before = m_instructions;
  try {
    coalesceRegisters(highestRegister());
  } catch (const OptimizeException&) {
    m_instructions = before;
    reloadConstants();
    coalesceRegisters(highestRegister());
  }
}

void Optimize::scanRegisters() {
  static const int32_t addi = opcodeOf("addi");
  const bool fold = (m_flags & OPTIMIZE_ZERO_LOADS) != 0;
  std::set<int32_t> examined;
  for (std::size_t i = 0; i < m_instructions.size(); ++i) {
    Asm& entry = m_instructions[i];
    if (isSkippedEntry(entry)) {
      continue;
    }
    stopIfCancelled();
    if (!fold || (opcodeRegisterUse(entry.instruction.command) & 2) == 0) {
      continue;
    }
    const int32_t d = entry.instruction.dstReg > 0 ? entry.instruction.dstReg : entry.instruction.accReg;
    // Just the first writing entry of a register is examined; later writes to it are passed over.
    if (!examined.insert(d).second) {
      continue;
    }
    // Bit 1 means that a later entry reads the register, bit 2 that one writes it. An accumulator
    // use, or a branch testing the register, sets both, which rules out either change below and
    // ends the search.
    int usage = 0;
    for (std::size_t k = i + 1; k < m_instructions.size() && usage != 3; ++k) {
      const Asm& later = m_instructions[k];
      if (later.instruction.accReg == d || (isBranchEntry(later) && later.instruction.srcReg == d)) {
        usage = 3;
      }
      if (later.instruction.srcReg == d) {
        usage |= 1;
      }
      if (later.instruction.dstReg == d) {
        usage |= 2;
      }
    }
    if ((usage & 1) == 0) {
      removeEntry(entry);
      entry.instruction.dstReg = -1;
    } else if ((usage & 2) == 0 && i + 1 < m_instructions.size()) {
      Asm& next = m_instructions[i + 1];
      const Assembler& copy = next.instruction;
      // Folding stops the entry writing its register: only sound when the
      // copy is the register's only reader.
      if (copy.command == addi && !copy.values.empty() && copy.values[0] == 0 &&
          copy.srcReg == entry.instruction.dstReg && impl::onlyReaderAt(m_instructions, i + 1, d)) {
        // With r5 loaded here and r6 = r5 + 0 next, this entry writes r6 directly and the copy
        // goes. The comparison with dstReg above excludes entries whose examined register came
        // from accReg.
        entry.instruction.dstReg = copy.dstReg;
        removeEntry(next);
      }
    }
  }
}

// Builds the live range of each register from 1 to bound, widens ranges for loops, then merges
// ranges and renames the entries. Register 0 never gets a range. Throws OptimizeException, with
// the line of a use, when a range is left that cannot be given a number below the device's
// register count; by then some entries may already be renamed.
void Optimize::coalesceRegisters(int32_t bound) {
  const auto count = static_cast<std::size_t>(bound) + 1;
  std::vector<LiveRange> ranges(count);
  for (std::size_t n = 0; n < m_instructions.size(); ++n) {
    const Assembler& in = m_instructions[n].instruction;
    if (isSkippedEntry(m_instructions[n])) {
      continue;
    }
    const auto position = static_cast<int64_t>(n);
    // An entry naming a register in several fields adds its position once, so the positions
    // gathered here are strictly increasing and front and back bound the range.
    if (in.dstReg > 0) {
      ranges[static_cast<std::size_t>(in.dstReg)].push_back(position);
    }
    if (in.srcReg > 0 && in.srcReg != in.dstReg) {
      ranges[static_cast<std::size_t>(in.srcReg)].push_back(position);
    }
    if (in.accReg > 0 && in.accReg != in.dstReg && in.accReg != in.srcReg) {
      ranges[static_cast<std::size_t>(in.accReg)].push_back(position);
    }
  }

  // A loop whose label lies inside a range and whose branch lies outside it
  // keeps the register live up to that branch. Most ranges hold no label.
  std::vector<int64_t> labelPositions;
  for (std::size_t n = 0; n < m_instructions.size(); ++n) {
    if (m_instructions[n].instruction.command == COMMAND_LABEL) {
      labelPositions.push_back(static_cast<int64_t>(n));
    }
  }
  for (std::size_t r = 1; r < count; ++r) {
    LiveRange& range = ranges[r];
    if (range.empty() || range.front() >= range.back()) {
      continue;
    }
    const int64_t first = range.front();
    const int64_t last = range.back();
    const auto label = std::lower_bound(labelPositions.begin(), labelPositions.end(), first);
    if (label == labelPositions.end() || *label >= last) {
      continue;
    }
    std::vector<std::string> names;
    for (int64_t p = first; p < last; ++p) {
      const Assembler& in = m_instructions[static_cast<std::size_t>(p)].instruction;
      if (in.command == COMMAND_LABEL) {
        names.push_back(in.label);
      }
    }
    for (int64_t p = first; p < last; ++p) {
      const Asm& entry = m_instructions[static_cast<std::size_t>(p)];
      if (isBranchEntry(entry)) {
        names.erase(std::remove(names.begin(), names.end(), entry.instruction.label), names.end());
      }
    }
    std::set<std::string> used;
    for (const std::string& name : names) {
      if (!used.insert(name).second) {
        continue;
      }
      // Take a register used at 10 and 20, a label at 15 and its branch at 30: the jump back needs
      // the value again at 20, so 30 joins the range and no other register may take the slot in
      // between. A user at last itself is already covered.
      const auto user = std::find_if(m_instructions.begin(), m_instructions.end(), [&](const Asm& e) {
        return !isSkippedEntry(e) && e.instruction.label == name;
      });
      if (user == m_instructions.end()) {
        continue;
      }
      const int64_t position = user - m_instructions.begin();
      if (position < first) {
        range.push_front(position);
      } else if (position > last) {
        range.push_back(position);
      }
    }
  }

  const auto registerCount = static_cast<std::size_t>(m_deviceConstants->registerCount);
  const auto outOfRegisters = [&](int64_t position) {
    return OptimizeException(ErrorMessages::text(147),
                             m_instructions[static_cast<std::size_t>(position)].line);
  };
  // The registers still holding a range of their own, in increasing order:
  // most of them are merged into the first few, so the later targets look
  // at few sources.
  std::vector<std::size_t> unmerged;
  for (std::size_t r = 1; r < count; ++r) {
    if (!ranges[r].empty()) {
      unmerged.push_back(r);
    }
  }
  // Targets go upwards and take sources from higher numbers only. A target emptied by an earlier
  // merge takes the first remaining source whole, which is how high numbers move down: if r2 went
  // into r1, r3 can become r2 even when it overlaps r1.
  for (std::size_t c = 1; c < count; ++c) {
    stopIfCancelled();
    LiveRange& target = ranges[c];
    if (!target.empty() && c >= registerCount) {
      throw outOfRegisters(target.front());
    }
    int64_t h = target.empty() ? 0 : target.front();
    int64_t g = target.empty() ? 0 : target.back();
    const auto sources = std::upper_bound(unmerged.begin(), unmerged.end(), c);
    bool mergedAny = false;
    for (auto next = sources; next != unmerged.end(); ++next) {
      const std::size_t d = *next;
      LiveRange& source = ranges[d];
      // Sources lie above c, so a source still left here has no device register to move to.
      if (c >= registerCount) {
        throw outOfRegisters(target.empty() ? source.front() : target.front());
      }
      const int64_t dFirst = source.front();
      const int64_t dLast = source.back();
      // Both comparisons are strict: two registers used in the same entry, one read for the last
      // time and one written for the first, are not merged.
      bool merged = true;
      // An empty register overlaps nothing, also not a range from the first entry.
      if (target.empty() || dFirst > g) {
        if (!target.empty()) {
          target.push_back(rangeGap);
        }
        target.insert(target.end(), source.begin(), source.end());
      } else if (dLast < h) {
        if (!target.empty()) {
          target.push_front(rangeGap);
        }
        target.insert(target.begin(), source.begin(), source.end());
      } else {
        merged = false;
        // Tries the gaps between ranges merged earlier. With the target 2, 5, -1, 20, 24 and the
        // source 8, 12, the gap at k = 2 fits, since 5 < 8 and 12 < 20, and the target becomes 2,
        // 5, -1, 8, 12, -1, 20, 24.
        for (std::size_t k = 1; k + 1 < target.size(); ++k) {
          if (target[k] == rangeGap && target[k - 1] < dFirst && dLast < target[k + 1]) {
            LiveRange inserted = source;
            inserted.push_back(rangeGap);
            target.insert(target.begin() + static_cast<std::ptrdiff_t>(k + 1), inserted.begin(),
                          inserted.end());
            merged = true;
            break;
          }
        }
      }
      if (!merged) {
        continue;
      }
      for (const int64_t position : source) {
        if (position == rangeGap) {
          continue;
        }
        Assembler& in = m_instructions[static_cast<std::size_t>(position)].instruction;
        // Every field is compared first, because a position added for a loop is a branch that need
        // not name the register.
        for (int32_t* field : {&in.srcReg, &in.dstReg, &in.accReg}) {
          if (*field == static_cast<int32_t>(d)) {
            *field = static_cast<int32_t>(c);
          }
        }
      }
      source.clear();
      mergedAny = true;
      // The target's bounds have moved, and the next source must be tested against the new ones.
      h = target.front();
      g = target.back();
    }
    if (mergedAny) {
      // Erasing waits until the loop over the sources is done, since it would invalidate the
      // iterators the loop uses.
      unmerged.erase(
          std::remove_if(sources, unmerged.end(), [&](std::size_t d) { return ranges[d].empty(); }),
          unmerged.end());
    }
  }
}

// Gives readers that are more than 10 positions away from a constant's load a copy of that load,
// written to a fresh register directly in front of them. The original load stays for the nearer
// readers. The constant's range then shrinks to its neighbourhood, and each copy has a range of
// just a few entries.
void Optimize::reloadConstants() {
  static const int32_t addi = opcodeOf("addi");
  static const int32_t addiu = opcodeOf("addiu");
  // One pass over the list as it came in; the reloads are gathered per
  // reader and put in front of it at the end. A reload never moves an
  // entry's neighbour or changes what an entry writes, so the list's own
  // entries stay the only definitions to look at, and an entry's position
  // in the growing list is its index plus the reloads before it.
  const std::size_t n = m_instructions.size();
  // Without this return, n - 1 below would wrap around for an empty list.
  if (n == 0) {
    return;
  }
  // Counts the writing entries of each register and collects the entries that read it without also
  // writing it. An entry using the register as both source and accumulator is listed once, thanks
  // to the check of the last position.
  std::unordered_map<int32_t, std::size_t> writes;
  std::unordered_map<int32_t, std::vector<std::size_t>> readers;
  for (std::size_t k = 0; k < n; ++k) {
    const Asm& entry = m_instructions[k];
    const int32_t written = entry.instruction.dstReg;
    const int32_t accumulated = entry.instruction.accReg;
    if (written > 0 && entryWrites(entry, written)) {
      ++writes[written];
    }
    if (accumulated > 0 && accumulated != written && entryWrites(entry, accumulated)) {
      ++writes[accumulated];
    }
    if (isSkippedEntry(entry)) {
      continue;
    }
    for (const int32_t reg : {entry.instruction.srcReg, entry.instruction.accReg}) {
      if (reg > 0 && entryReads(entry, reg) && !entryWrites(entry, reg)) {
        std::vector<std::size_t>& positions = readers[reg];
        if (positions.empty() || positions.back() != k) {
          positions.push_back(k);
        }
      }
    }
  }
  ReloadCounts inserted(n);
  std::vector<std::vector<Asm>> reloads(n);
  std::set<int32_t> handled;
  for (std::size_t i = 0; i < n; ++i) {
    const Assembler& head = m_instructions[i].instruction;
    const Assembler* high = i + 1 < n ? &m_instructions[i + 1].instruction : nullptr;
    const int32_t c = head.dstReg;
    // A constant is one addi from R0, or a pair whose second entry is an addiu to the same
    // register. When fuseZeroLoad has emptied the low half, the addiu reads R0 instead; the
    // emptied entry still carries its registers, so the pair is recognised by them.
    const bool highPart = high != nullptr && high->command == addiu && high->dstReg == c &&
                          (head.command == addi ? high->srcReg == c : high->srcReg == 0);
    const bool definition =
        c > 0 && head.srcReg == 0 && (head.command == addi || (head.command == COMMAND_EMPTY && highPart));
    if (!definition || handled.count(c) != 0) {
      continue;
    }
    const std::size_t parts = highPart ? 2 : 1;
    std::size_t ownWrites = 0;
    for (std::size_t p = 0; p < parts; ++p) {
      ownWrites += entryWrites(m_instructions[i + p], c) ? 1 : 0;
    }
    // Another write elsewhere means the register does not hold this constant throughout, so
    // repeating the load could give a reader the wrong value.
    if (writes[c] > ownWrites) {
      continue;
    }
    handled.insert(c);
    const std::vector<Asm> definitionEntries(m_instructions.begin() + static_cast<std::ptrdiff_t>(i),
                                             m_instructions.begin() + static_cast<std::ptrdiff_t>(i + parts));
    const bool fromAddi = definitionEntries[0].instruction.command == addi;
    for (const std::size_t original : readers[c]) {
      Asm& use = m_instructions[original];
      if (entryWrites(use, c) || !entryReads(use, c)) {
        continue;
      }
      // Distances are measured in the list as it will be. With a two-part load at 3 and readers at
      // 20 and 22, the first reload shifts the second reader to 24, so its distance is 21 rather
      // than 19.
      const std::size_t at = i + inserted.upTo(i);
      const std::size_t k = original + inserted.upTo(original);
      const auto distance = k > at ? k - at : at - k;
      if (k == at + 1 || (parts == 2 && k == at + 2) || (k >= at && k < at + parts) || distance <= 10) {
        continue;
      }
      const int32_t fresh = Resources::nextRegister();
      std::vector<Asm>& copies = reloads[original];
      // The copy is an entry of its own: new id, the reader's line, no node and no element. An
      // emptied low half is copied along with its addiu, which then reads R0; after a real addi
      // the second part reads the fresh register, because it builds on the first part's result.
      for (std::size_t p = 0; p < parts; ++p) {
        Asm copy = definitionEntries[p];
        copy.asmId = AsmIdCounter::next();
        copy.instruction.dstReg = fresh;
        if (p == 1) {
          copy.instruction.srcReg = fromAddi ? fresh : 0;
        }
        copy.line = use.line;
        copy.node.reset();
        copy.keep = false;
        copy.elementId = -1;
        copies.push_back(std::move(copy));
      }
      if (use.instruction.srcReg == c) {
        use.instruction.srcReg = fresh;
      }
      if (use.instruction.accReg == c) {
        use.instruction.accReg = fresh;
      }
      // Recorded at the reader's index, so the reader itself and everything behind it count as
      // shifted.
      inserted.add(original, parts);
    }
  }
  const std::size_t added = inserted.upTo(n - 1);
  if (added == 0) {
    return;
  }
  AsmList result;
  result.reserve(n + added);
  for (std::size_t k = 0; k < n; ++k) {
    std::move(reloads[k].begin(), reloads[k].end(), std::back_inserter(result));
    result.push_back(std::move(m_instructions[k]));
  }
  m_instructions = std::move(result);
}

} // namespace vextro
