/*
 * Keeps payloads in numbered slots, handing them over by swapping rather than copying. `swapIn`
 * returns an index that `release` later takes to empty the slot. Both maintain `m_firstFree`: no
 * slot below it is free, so a search can start there, and trimming the tail stops at or above it.
 */
#include "Proto_CorvaneSession/TemporaryBuffers.hpp"

#include "QVException.hpp"

#include <algorithm>

namespace vextro {

uint16_t TemporaryBuffers::swapIn(Payload& payload) {
  const auto freeSlot = std::find(m_busy.begin() + static_cast<std::ptrdiff_t>(m_firstFree), m_busy.end(), false);
  m_firstFree = static_cast<size_t>(freeSlot - m_busy.begin());
  if (freeSlot != m_busy.end()) {
    const size_t position = m_firstFree++;
    m_slots[position].swap(payload);
    payload.clear();
    *freeSlot = true;
    return static_cast<uint16_t>(baseIndex + position);
  }
  // Tested before the swap, so a refused payload stays with the caller.
  if (baseIndex + m_slots.size() > 0xFFFF) {
    QV_THROW(QVIOInternalException("Too many temporary buffers (0x10000)."));
  }
  m_slots.emplace_back();
  m_slots.back().swap(payload);
  m_busy.push_back(true);
  m_firstFree = m_busy.size();
  return static_cast<uint16_t>(baseIndex + m_slots.size() - 1);
}

void TemporaryBuffers::release(uint16_t bufferIndex) {
  const size_t position = bufferIndex - baseIndex;
  m_slots[position].clear();
  m_busy[position] = false;
  m_firstFree = std::min(m_firstFree, position);
  while (m_slots.size() > keptSlots && !m_busy.back()) {
    m_slots.pop_back();
    m_busy.pop_back();
  }
}

} // namespace vextro
