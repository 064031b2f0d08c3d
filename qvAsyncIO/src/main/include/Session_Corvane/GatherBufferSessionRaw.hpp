#pragma once
// One send queue of a session: blocks are collected as a list of buffers
// and leave in one gather write. The session keeps two and lets them take
// turns at filling and sending.

#include "Interface_IP/TransferBuffer_TCPIP.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace vextro {

class GatherBufferSessionRaw {
public:
  /// Buffers in one gather write; a block takes two (header, payload).
  static constexpr size_t maxBuffers = 64;
  /// Queued bytes from which a new block sends the queue first.
  static constexpr uint64_t threshold = 131072;
  /// The same for a packed block behind a run of packed blocks: a vector
  /// upload fills the socket buffer (1 MiB) with each send. Every send is a
  /// hand-over to the server's reader, and at 128 KiB those hand-overs, not
  /// the bytes, took most of an upload's time.
  static constexpr uint64_t packedThreshold = 1048576;

  GatherBufferSessionRaw(std::shared_ptr<HandleTCPIP> handle, std::chrono::milliseconds transferTimeout);

  /// True when the next buffer must wait for a send: the queue holds 63
  /// buffers, or at least one and `threshold` bytes or more (`packedThreshold`
  /// for a `packed` block that continues a packed run).
  bool mustSendBeforeAppend(bool packed = false) const {
    return m_count >= maxBuffers - 1 || (m_count >= 1 && m_queuedBytes >= limit(packed));
  }
  /// True when the queue has reached its limit (for `sendQueueFull`).
  bool isFull() const { return m_count > maxBuffers - 2 || m_queuedBytes >= limit(true); }

  /// Appends the 12-byte block header for a payload of `payloadSize` bytes.
  void appendHeader(uint16_t messageType, uint16_t replyTag, uint32_t payloadSize);
  /// Appends `payload` without copying; it comes back empty, holding the
  /// storage of a slot used before.
  void appendPayload(std::vector<uint8_t>& payload);
  /// Appends a copy of raw bytes, without header.
  void appendText(const char* text, uint32_t length);
  /// Appends the header and room for the payload behind the previous
  /// packed block while that one's buffer is still the last, else in a new
  /// buffer: runs of small blocks leave as few large buffers. Returns where
  /// the `payloadSize` payload bytes go; valid until the next append.
  uint8_t* appendPacked(uint16_t messageType, uint16_t replyTag, uint32_t payloadSize);

  /// Starts the gather write of every queued buffer, in queue order.
  void startSend();
  /// Waits for the write started last; throws its failure (WriteBuffer_TCPIP).
  void waitSend() { m_writeBuffer.waitAsync(); }
  bool sendFinished() const { return m_writeBuffer.isFinished(); }
  /// Empties the queue; slots keep their storage for reuse.
  void clear();

  size_t count() const { return m_count; }
  uint64_t queuedBytes() const { return m_queuedBytes; }

private:
  uint64_t limit(bool packed) const { return packed && m_packing ? packedThreshold : threshold; }
  std::vector<uint8_t>& nextSlot();

  size_t m_count = 0;
  /// The last buffer holds packed blocks and takes more.
  bool m_packing = false;
  WriteBuffer_TCPIP m_writeBuffer;
  std::vector<std::vector<uint8_t>> m_buffers;
  std::vector<boost::asio::const_buffer> m_descriptors;
  uint64_t m_queuedBytes = 0;
};

} // namespace vextro
