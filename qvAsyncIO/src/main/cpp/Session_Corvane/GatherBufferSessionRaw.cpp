/*
 * Collects outgoing blocks in a list of byte slots and sends them as one gather write. Appends
 * fill slots in sending order, `startSend` describes them to the write buffer, and `clear` empties
 * them for reuse once that write has been waited for.
 */
#include "Session_Corvane/GatherBufferSessionRaw.hpp"

#include "Proto_CorvaneSession/BlockFormat.hpp"

#include <algorithm>

namespace vextro {

GatherBufferSessionRaw::GatherBufferSessionRaw(std::shared_ptr<HandleTCPIP> handle,
                                               std::chrono::milliseconds transferTimeout)
    : m_writeBuffer(std::move(handle), transferTimeout) {}

std::vector<uint8_t>& GatherBufferSessionRaw::nextSlot() {
  m_packing = false;
  if (m_count == m_buffers.size()) {
    m_buffers.emplace_back();
  }
  return m_buffers[m_count++];
}

void GatherBufferSessionRaw::appendHeader(uint16_t messageType, uint16_t replyTag, uint32_t payloadSize) {
  std::vector<uint8_t>& slot = nextSlot();
  slot.resize(blockHeaderSize);
  encodeBlockHeader(slot.data(), messageType, replyTag, payloadSize);
  m_queuedBytes += blockHeaderSize;
}

// Swaps storage instead of copying: the caller's vector comes back empty.
void GatherBufferSessionRaw::appendPayload(std::vector<uint8_t>& payload) {
  std::vector<uint8_t>& slot = nextSlot();
  slot.swap(payload);
  payload.clear();
  m_queuedBytes += slot.size();
}

void GatherBufferSessionRaw::appendText(const char* text, uint32_t length) {
  std::vector<uint8_t>& slot = nextSlot();
  slot.assign(text, text + length);
  m_queuedBytes += length;
}

// Consecutive packed blocks share one slot. With 8-byte payloads the first block fills bytes 0 to
// 19 and the second starts at 20, its payload at 32. The resize may move the slot, so a returned
// pointer holds only until the next append.
uint8_t* GatherBufferSessionRaw::appendPacked(uint16_t messageType, uint16_t replyTag, uint32_t payloadSize) {
  std::vector<uint8_t>& slot = m_packing ? m_buffers[m_count - 1] : nextSlot();
  m_packing = true;
  const size_t at = slot.size();
  slot.resize(at + blockHeaderSize + payloadSize);
  encodeBlockHeader(slot.data() + at, messageType, replyTag, payloadSize);
  m_queuedBytes += blockHeaderSize + payloadSize;
  return slot.data() + at + blockHeaderSize;
}

void GatherBufferSessionRaw::startSend() {
  // Described only now, because appending can still move a slot's bytes.
  m_descriptors.clear();
  for (size_t i = 0; i < m_count; ++i) {
    m_descriptors.emplace_back(m_buffers[i].data(), m_buffers[i].size());
  }
  m_writeBuffer.writeAsync(m_descriptors);
}

void GatherBufferSessionRaw::clear() {
  for (size_t i = 0; i < m_count; ++i) {
    m_buffers[i].clear();
  }
  m_count = 0;
  m_packing = false;
  m_queuedBytes = 0;
  m_descriptors.clear();
}

} // namespace vextro
