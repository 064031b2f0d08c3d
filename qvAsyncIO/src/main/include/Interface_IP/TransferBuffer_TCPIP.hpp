#pragma once
// Buffers that carry one asynchronous transfer each: a receive into a
// buffer of its own, or the gather write of a send queue. A buffer
// alternates strictly between starting a transfer and waiting for it.

#include "Interface_IP/HandleTCPIP.hpp"
#include "Proto_CorvaneSession/StateEngineRD_SessionRaw.hpp"

#include <boost/asio/buffer.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

/// How long a wait lets a transfer run before it gives up.
constexpr std::chrono::milliseconds defaultTransferTimeout{10000};

class TransferBuffer_TCPIP {
public:
  TransferBuffer_TCPIP(const TransferBuffer_TCPIP&) = delete;
  TransferBuffer_TCPIP& operator=(const TransferBuffer_TCPIP&) = delete;

  bool isPending() const { return m_pending; }
  /// The transfer started last has completed (true while none was started).
  bool isFinished() const { return m_event->finished; }
  /// The transfer started last has completed with an error.
  bool failed() const { return m_event->finished && m_event->errorValue != 0; }

protected:
  struct Texts {
    const char* timeout;
    const char* kind;
  };
  TransferBuffer_TCPIP(std::shared_ptr<HandleTCPIP> handle, std::chrono::milliseconds timeout, Texts texts);
  ~TransferBuffer_TCPIP() = default;

  /// Refuses a second start before the wait; resets the outcome.
  void beginTransfer();
  /// Lets a transfer still in flight complete (as aborted, once the session
  /// has closed the socket) before the memory it writes to goes.
  void letPendingTransferEnd();
  /// Collects the outcome of the transfer started last. A transfer that is
  /// still running once the waits for it have taken the time-out together
  /// is not waited for any longer: the time-out is logged, the socket is
  /// closed (which ends every transfer of the session) and
  /// QVIOInternalException is thrown. The wait runs the thread's interrupt
  /// check (InterruptCheck.hpp); QVInterruptException leaves the transfer
  /// running, to be waited for again, and only time spent inside the waits
  /// counts. Afterwards the outcome stays in place, so a later wait without
  /// a new start reports it again. Returns the error value for the caller
  /// to evaluate.
  int64_t waitForOutcome();
  /// Completion handler for the transfer in flight.
  auto completionHandler() {
    return [event = m_event](const boost::system::error_code& error, size_t bytes) {
      event->finished = true;
      event->bytesTransferred = bytes;
      event->errorValue = error.value();
    };
  }

  std::shared_ptr<HandleTCPIP> m_handle;
  std::shared_ptr<EventHandleTCPIP> m_event;
  bool m_pending = false;

private:
  [[noreturn]] void throwTimedOut() const;

  std::chrono::milliseconds m_timeout;
  /// Time the waits for the transfer in flight have taken so far.
  std::chrono::nanoseconds m_waited{0};
  Texts m_texts;
};

/// A receive buffer of the session's pool: `readAsync` starts one receive
/// into the start of `data`, `waitAsync` collects it and sets `received`.
class ReadBuffer_TCPIP : public TransferBuffer_TCPIP, public ReceiveBufferState {
public:
  static constexpr size_t capacity = 1048576;

  explicit ReadBuffer_TCPIP(std::shared_ptr<HandleTCPIP> handle,
                            std::chrono::milliseconds timeout = defaultTransferTimeout);
  /// Lets a receive still in flight complete (as aborted, once the session
  /// has closed the socket) before the bytes go.
  ~ReadBuffer_TCPIP();

  /// Starts a receive of up to `size` bytes; completes with what arrived.
  /// QVIOException "Transfer is still pending!" when the last receive was
  /// not waited for; "Requested a too large data package." above capacity.
  bool readAsync(size_t size);
  /// QVIOConnectionResetException "Remote error <n> during waitAsync() of
  /// read." when the peer closed (2) or on a remote I/O error (121), and
  /// "Connection reset by peer." on a reset; QVIOInternalException "Read
  /// error <n> during waitAsync()." otherwise.
  void waitAsync();
};

/// Receives one run of bytes straight into memory of the caller's (the rest
/// of a large payload, into the buffer that gathers it): `readAsync` asks
/// for exactly `size` bytes and completes once all of them arrived or the
/// receive failed; `arrived` counts them on the way.
class DirectRead_TCPIP : public TransferBuffer_TCPIP {
public:
  explicit DirectRead_TCPIP(std::shared_ptr<HandleTCPIP> handle,
                            std::chrono::milliseconds timeout = defaultTransferTimeout);
  /// Lets a receive still in flight complete, as `ReadBuffer_TCPIP` does.
  ~DirectRead_TCPIP();

  /// `destination` must stay valid until the wait. QVIOException
  /// "Transfer is still pending!" when the last receive was not waited for.
  void readAsync(uint8_t* destination, size_t size);
  /// Bytes of the receive started last that have arrived.
  uint64_t arrived() const { return m_event->bytesTransferred; }
  /// Collects the receive; throws as `ReadBuffer_TCPIP::waitAsync` does.
  void waitAsync();
};

/// Carries the gather write of one send queue.
class WriteBuffer_TCPIP : public TransferBuffer_TCPIP {
public:
  explicit WriteBuffer_TCPIP(std::shared_ptr<HandleTCPIP> handle,
                             std::chrono::milliseconds timeout = defaultTransferTimeout);

  /// Starts writing all `descriptors` in order; they must stay valid until
  /// the wait. QVIOException "Transfer is still pending!" as above.
  bool writeAsync(const std::vector<boost::asio::const_buffer>& descriptors);
  /// QVIOConnectionResetException "Remote error <n> during waitAsync() of
  /// write." (2, 121) or "Connection reset by peer." (104);
  /// QVIOInternalException "Write error <n> during waitAsync()." otherwise.
  void waitAsync();
};

/// Throws the exception for a failed receive with `errorValue`.
[[noreturn]] void throwReadError(int64_t errorValue);

} // namespace vextro
