#pragma once
// An instruction list that grows by insertions in front of its entries. The
// rewrite of the placement tree inserts the code of every node in front of
// the node's entry; finding entries by id and gathering the insertions
// until the list is taken keeps that linear in the size of the program.

#include "CodeGen/Asm.hpp"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vextro {

class InsertionList {
public:
  explicit InsertionList(AsmList entries);

  /// The position of the first entry of the given list with the id; -1
  /// when there is none. Inserted entries are not searched: they carry ids
  /// drawn after every entry a node can name.
  std::ptrdiff_t find(int32_t asmId) const;
  /// An entry of the given list.
  const Asm& at(size_t position) const { return m_entries.at(position); }
  /// The entries go in front of the entry at position, behind those
  /// inserted there before.
  void insertBefore(size_t position, AsmList entries);
  /// The entry goes in front of everything.
  void insertFront(Asm entry);
  /// The list with every insertion in place; the object is empty afterwards.
  AsmList take();

private:
  AsmList m_entries;
  std::unordered_map<int32_t, size_t> m_positions;
  /// Per entry what goes in front of it.
  std::vector<AsmList> m_inserted;
  AsmList m_front;
};

} // namespace vextro
