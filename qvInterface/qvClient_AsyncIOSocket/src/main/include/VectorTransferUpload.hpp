#pragma once
// Writing a vector to a node: the elements go out as blocks of message type
// 31 of at most 1 KiB of element data, all under one reply tag, queued
// without waiting for each answer; the server acknowledges every block with
// message type 32 or refuses it with an error reply (type 16).
//
// The blocks are written straight into the session's send buffers, packed
// behind each other, so they leave in few large writes; while the send
// queue is full or answers are due the upload waits on the session, which
// wakes as soon as a send finishes or data arrives.
//
// The upload drives its connection through `VectorUploadLink`;
// `VectorUploadEngineLink` adapts a request engine that offers the same
// operations by name:
//
//   void ConnectionStateImpl::setVector(path, data, type, count, mode) {
//     m_engine.checkConnected();
//     VectorUploadEngineLink<RequestEngine> link(m_engine);
//     VectorUploadOptions o;
//     o.deferToTransaction = mode == SET_MODE_TRANSACTION && !isTarvoServer();
//     const auto cancel = m_cancelCallback.lock();
//     const auto progress = m_progressCallback.lock();
//     o.cancel = cancel.get();
//     o.progress = progress.get();
//     uploadVector(link, path, data, type, count, o);
//   }

#include "Proto_CorvaneSession/SessionRaw.hpp"
#include "TimeTracker.hpp"
#include "VectorTransferCallbacks.hpp"
#include "VectorTransferItem.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vextro {

constexpr uint16_t msgSetVector = 31;
constexpr uint16_t msgSetVectorReply = 32;
/// Element data of one write block at most, in bytes.
constexpr size_t vectorWriteBlockBytes = 1024;

/// What an upload needs of its connection. All calls run on the caller's
/// thread, like every request of the connection.
class VectorUploadLink {
public:
  virtual ~VectorUploadLink() = default;
  /// Takes the connection's next request tag (never 0).
  virtual uint16_t nextReplyTag() = 0;
  /// The session's send queue is at its limit and the previous send runs.
  virtual bool sendQueueFull() = 0;
  /// Queues one block of `payloadSize` payload bytes without flushing,
  /// packed behind the one before, and returns where the payload goes: the
  /// upload writes it there before its next call into the link, so the
  /// elements are copied once, straight into the send buffer.
  virtual uint8_t* queueBlock(uint16_t messageType, uint16_t replyTag, uint32_t payloadSize) = 0;
  virtual void flush() = 0;
  /// Pauses until the session has received something or its send in
  /// flight has finished, at most `timeout`.
  virtual void waitForTransfer(std::chrono::milliseconds timeout) = 0;
  /// The connection's paced service step (pending-error check); true when
  /// it pumped the session.
  virtual bool serviceStep() = 0;
  /// Pumps the session into the receive queue and advances the clock.
  virtual void pump() = 0;
  virtual SessionRawQueue_t& receiveQueue() = 0;
  /// The read position of reply waits; the upload re-bases and advances it.
  virtual RecvQueueCursor& replyCursor() = 0;
  /// Drops the streamed data that reply waits passed over when no poll came
  /// for too long (with the warning).
  virtual void dropPendingDataIfIdle() = 0;
  /// The connection's clock, owned by a shared pointer.
  virtual TimeTracker& clock() = 0;
  /// Raises the refusal a reply stands for: QVAPIServerException with the
  /// code of an error reply (type 16), QVAPICommandException otherwise.
  [[noreturn]] virtual void reportCommandError(const SessionRawSeqRD_t& record) = 0;
};

/// Forwards every operation of the link to the member of the same name of
/// `Engine`.
template <typename Engine> class VectorUploadEngineLink : public VectorUploadLink {
public:
  explicit VectorUploadEngineLink(Engine& engine) : m_engine(engine) {}

  uint16_t nextReplyTag() override { return m_engine.nextReplyTag(); }
  bool sendQueueFull() override { return m_engine.sendQueueFull(); }
  uint8_t* queueBlock(uint16_t messageType, uint16_t replyTag, uint32_t payloadSize) override {
    return m_engine.queuePackedBlock(messageType, replyTag, payloadSize);
  }
  void flush() override { m_engine.flush(); }
  void waitForTransfer(std::chrono::milliseconds timeout) override { m_engine.waitForTransfer(timeout); }
  bool serviceStep() override { return m_engine.serviceStep(); }
  void pump() override { m_engine.pump(); }
  SessionRawQueue_t& receiveQueue() override { return m_engine.receiveQueue(); }
  RecvQueueCursor& replyCursor() override { return m_engine.replyCursor(); }
  void dropPendingDataIfIdle() override { m_engine.dropPendingDataIfIdle(); }
  TimeTracker& clock() override { return m_engine.clock(); }
  [[noreturn]] void reportCommandError(const SessionRawSeqRD_t& record) override {
    m_engine.reportCommandError(record);
  }

private:
  Engine& m_engine;
};

struct VectorUploadOptions {
  /// Inside a transaction on a server that runs them: the blocks stay
  /// queued and leave with the transaction; nothing is awaited.
  bool deferToTransaction = false;
  /// Asked before each block and while waiting; may be null.
  const CancelCallback* cancel = nullptr;
  /// Told the share sent before each block and 1 at the end; may be null.
  ProgressCallback* progress = nullptr;
  /// Longest wait for the next answer once everything is sent, and for
  /// room in a send queue that stays full while sending.
  std::chrono::milliseconds answerTimeout{15000};
};

/// Payload bytes of a write block of `count` elements of `elementType` to
/// `path`. QVAPILengthException for a path longer than 65535 bytes.
uint32_t vectorWriteBlockSize(const std::string& path, uint32_t count, uint32_t elementType);

/// Writes the payload of one write block to `out`, which holds
/// `vectorWriteBlockSize` bytes: u16 path length, path, u64 total element
/// count, u64 element offset, u32 element count k, u8 element type, then k
/// elements: `bytes` (at most k elements' worth) padded with zeros.
void vectorWriteBlock(uint8_t* out, const std::string& path, uint64_t total, uint64_t offset, uint32_t count,
                      uint32_t elementType, const uint8_t* bytes, size_t byteCount);

/// Writes `count` elements of `elementType` from `data` to the node at
/// `path`. Text ("asciiz") gets a terminating zero when the last given
/// byte is none. Errors: QVAPILengthException for an unknown element type;
/// QVAPINullPointerException for elements without data;
/// QVAPIServerException when the server refuses a block (also 0x800E for an
/// answer of another type while waiting); QVAPICommandException for a
/// foreign answer while sending; QVAPITimeoutException when no answer comes
/// in time or the send queue stays full for as long (the server takes
/// nothing); QVInterruptException when the cancel callback stops the
/// transfer (after the queued blocks went out and the answers at hand were
/// checked once).
void uploadVector(VectorUploadLink& link, const std::string& path, const void* data, uint32_t elementType,
                  uint64_t count, const VectorUploadOptions& options = VectorUploadOptions());

} // namespace vextro
