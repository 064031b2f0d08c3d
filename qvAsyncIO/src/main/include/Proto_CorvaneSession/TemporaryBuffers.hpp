#pragma once
// Storage for payloads that spanned several receive buffers and were
// gathered into one vector. Slots are numbered from 0x8000 so that a
// record's buffer index tells them apart from receive buffers.

#include <boost/container/vector.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vextro {

class TemporaryBuffers {
public:
  static constexpr uint64_t baseIndex = 0x8000;
  /// Grows without zeroing (`resize(n, boost::container::default_init)`), so
  /// that the session can receive a payload's bytes straight into it.
  using Payload = boost::container::vector<uint8_t>;

  /// True when `bufferIndex` names a temporary buffer.
  static bool isTemporary(uint64_t bufferIndex) { return bufferIndex >= baseIndex; }

  /// Takes the gathered payload and returns its buffer index. `payload`
  /// comes back holding a free slot's storage (for reuse) or empty.
  /// Throws QVIOInternalException "Too many temporary buffers (0x10000)."
  /// when all 32768 indexes are busy.
  uint16_t swapIn(Payload& payload);

  /// Frees the slot of `bufferIndex`, keeping its storage for reuse; trailing
  /// free slots are dropped while more than four slots exist.
  void release(uint16_t bufferIndex);

  const Payload& slot(uint16_t bufferIndex) const { return m_slots[bufferIndex - baseIndex]; }
  size_t slotCount() const { return m_slots.size(); }

private:
  static constexpr size_t keptSlots = 4;
  std::vector<Payload> m_slots;
  // A slot is free when it holds no payload; storage capacity is kept apart
  // from the payload so that free slots still lend their storage.
  std::vector<bool> m_busy;
  // No slot below this one is free, so a pool that is all busy is not
  // searched again for every payload.
  size_t m_firstFree = 0;
};

} // namespace vextro
