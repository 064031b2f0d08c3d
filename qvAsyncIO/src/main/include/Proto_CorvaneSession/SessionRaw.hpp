#pragma once
// Received blocks as records, the queue that holds them, and the helpers of
// the client's receive path that read that queue.

#include <boost/container/deque.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vextro {

/// One received block. The record owns its path but not its payload: the
/// payload lives in a session buffer that stays valid until the record is
/// marked consumed and the session's next `read` releases the buffer.
/// Small, since streams of single samples queue one record per sample;
/// the fields are ordered for no padding.
struct SessionRawSeqRD_t {
  /// Set by the reader that has used the record.
  static constexpr uint16_t consumed = 0x1;
  /// Set by the session once the buffer behind the record was recycled.
  static constexpr uint16_t released = 0x2;

  uint16_t messageType = 0;
  uint16_t replyTag = 0;
  /// Payload bytes after the header and, for a type with a path, the path.
  uint32_t payloadLength = 0;
  /// First payload byte; null without payload.
  const uint8_t* payload = nullptr;
  /// Running number within the session, from 0, in arrival order.
  uint64_t sequence = 0;
  /// The path of a type that carries one; null for the others and for an
  /// empty path. Shared, so that records stay cheap to copy.
  std::shared_ptr<const std::string> path;
  /// Receive buffer (below 0x8000) or temporary buffer (0x8000 and up).
  uint16_t bufferIndex = 0;
  /// Bits 0 and 1 as above; the other bits belong to the client connection.
  uint16_t flags = 0;

  bool isConsumed() const { return (flags & consumed) != 0; }
  void markConsumed() { flags |= consumed; }
  std::string_view pathText() const { return path ? std::string_view(*path) : std::string_view(); }
};

using SessionRawDeque_t =
    boost::container::deque<SessionRawSeqRD_t, void,
                            boost::container::deque_options_t<boost::container::block_size<256>>>;

/// Oldest record first; the session appends at the back and removes
/// released records at the front. Blocks of 256 records: a stream of
/// single samples queues a record per sample, and the standard deque's
/// blocks of ten cost an allocation and a free every ten records, and a
/// division for every index. Made with its block map: this deque leaves
/// the map null until the first record, and clearing or erasing from it
/// then offsets the null pointer.
class SessionRawQueue_t : public SessionRawDeque_t {
public:
  SessionRawQueue_t() : SessionRawDeque_t(0) {}
};

/// Logs "Corrupted data detected in the communication between an API
/// session and the data server." at severity error and throws QVException
/// with that text. Called when a received payload is shorter than the
/// fields its own length fields announce.
[[noreturn]] void reportCorruptedData();

/// A read position in a receive queue that stays on the same record while
/// the session removes records from the queue's front. Readers call
/// `update` before scanning from `index` and advance `index` themselves.
class RecvQueueCursor {
public:
  /// Starts a fresh scan at the front; the remembered sequence number stays.
  void reset();
  /// Shifts `index` by the number of records removed at the front since the
  /// last update; an empty queue sets it to 0.
  void update(const SessionRawQueue_t& queue);

  size_t index = 0;

private:
  bool m_started = false;
  uint64_t m_base = 0;
};

} // namespace vextro
