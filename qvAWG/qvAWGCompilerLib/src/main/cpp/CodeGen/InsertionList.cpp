/*
 * Collects insertions into an instruction list and applies them together in take. Until then
 * positions refer to the original list, so an insertion never shifts a position found earlier.
 */
#include "CodeGen/InsertionList.hpp"

#include <iterator>
#include <utility>

namespace vextro {

InsertionList::InsertionList(AsmList entries) : m_entries(std::move(entries)), m_inserted(m_entries.size()) {
  m_positions.reserve(m_entries.size());
  for (size_t i = 0; i < m_entries.size(); ++i) {
    // If an id occurs twice, emplace keeps the first position.
    m_positions.emplace(m_entries[i].asmId, i);
  }
}

std::ptrdiff_t InsertionList::find(int32_t asmId) const {
  const auto found = m_positions.find(asmId);
  return found == m_positions.end() ? -1 : static_cast<std::ptrdiff_t>(found->second);
}

void InsertionList::insertBefore(size_t position, AsmList entries) {
  // Repeated insertions at one position keep their call order. The position must be that of an
  // existing entry; at throws otherwise.
  AsmList& before = m_inserted.at(position);
  before.insert(before.end(), std::make_move_iterator(entries.begin()),
                std::make_move_iterator(entries.end()));
}

void InsertionList::insertFront(Asm entry) {
  // Newest first, the opposite of insertBefore.
  m_front.insert(m_front.begin(), std::move(entry));
}

AsmList InsertionList::take() {
  size_t total = m_front.size() + m_entries.size();
  for (const AsmList& before : m_inserted) {
    total += before.size();
  }
  AsmList result = std::move(m_front);
  result.reserve(total);
  for (size_t i = 0; i < m_entries.size(); ++i) {
    result.insert(result.end(), std::make_move_iterator(m_inserted[i].begin()),
                  std::make_move_iterator(m_inserted[i].end()));
    result.push_back(std::move(m_entries[i]));
  }
  // The entries have been moved out, so the object is left empty and its old positions no longer
  // apply.
  m_entries.clear();
  m_inserted.clear();
  m_positions.clear();
  m_front.clear();
  return result;
}

} // namespace vextro
