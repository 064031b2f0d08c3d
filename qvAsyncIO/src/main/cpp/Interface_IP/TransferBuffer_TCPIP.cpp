/*
 * Runs one socket transfer at a time per buffer object and turns its outcome into a byte count or
 * an exception. Starting a transfer goes through beginTransfer, which resets the shared event, and
 * then marks the transfer pending. waitAsync drives the handle's I/O context in waitForOutcome
 * until the event is finished, and maps the error value to an exception class. A timeout closes
 * the whole session, not just the one transfer.
 */
#include "Interface_IP/TransferBuffer_TCPIP.hpp"

#include "InterruptCheck.hpp"
#include "Logger.hpp"
#include "QVException.hpp"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <limits>
#include <thread>

namespace vextro {

namespace {
constexpr int64_t endOfStream = 2;
constexpr int64_t connectionReset = 104;
constexpr int64_t remoteIOError = 121;

// The cast prints a negative value as a large positive one: -1 becomes 18446744073709551615.
std::string number(int64_t errorValue) {
  return std::to_string(static_cast<uint64_t>(errorValue));
}

/// Asio's own conditions hand at most 64 KiB to each system call: a send of
/// 1 MiB of packed blocks would take sixteen, each after the first only once
/// the I/O context runs again. Without the cap the socket takes what it can
/// at once.
std::size_t untilAllWritten(const boost::system::error_code& error, std::size_t) {
  // Asio takes 0 as the order to stop and any other number as the most to transfer in the next
  // call; it ends by itself once the buffers are used up.
  return error ? 0 : std::numeric_limits<std::size_t>::max();
}
} // namespace

// Call this with a non-zero value only: each path throws, and 0 would be reported as a read error.
// A lost connection gets its own exception class, so that callers can tell it from other failures.
void throwReadError(int64_t errorValue) {
  if (errorValue == endOfStream || errorValue == remoteIOError) {
    QV_THROW(
        QVIOConnectionResetException("Remote error " + number(errorValue) + " during waitAsync() of read."));
  }
  if (errorValue == connectionReset) {
    QV_THROW(QVIOConnectionResetException("Connection reset by peer."));
  }
  QV_THROW(QVIOInternalException("Read error " + number(errorValue) + " during waitAsync()."));
}

TransferBuffer_TCPIP::TransferBuffer_TCPIP(std::shared_ptr<HandleTCPIP> handle,
                                           std::chrono::milliseconds timeout, Texts texts)
    : m_handle(std::move(handle)), m_event(std::make_shared<EventHandleTCPIP>()), m_timeout(timeout),
      m_texts(texts) {}

// A second transfer would share the event with the first and mix up their outcomes, so it is
// refused until waitForOutcome has cleared m_pending.
void TransferBuffer_TCPIP::beginTransfer() {
  if (m_pending) {
    QV_THROW(QVIOException("Transfer is still pending!"));
  }
  m_event->reset();
  m_waited = std::chrono::nanoseconds::zero();
}

// The read destructors call this because an unfinished receive may still write to its destination.
// It runs ready handlers and sleeps 5 ms when there are none, until the transfer is finished.
void TransferBuffer_TCPIP::letPendingTransferEnd() {
  while (m_pending && !m_event->finished) {
    if (m_handle->pollOne() == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

// The time waited adds up over calls: with a timeout of 1000 ms and an interrupt after 400 ms, the
// next call has 600 ms left. Without a pending transfer, the stored outcome is reported again.
int64_t TransferBuffer_TCPIP::waitForOutcome() {
  if (m_pending) {
    // A completion that is already waiting can be picked up here before the timeout is tested.
    m_handle->pollOne();
    while (!m_event->finished) {
      if (m_waited >= m_timeout) {
        QV_LOG(warning) << "Timeout is over but transfer is not marked as finished!";
        QV_LOG(error) << m_texts.timeout;
        // The flag makes the abort that follows from closing show up as a timeout. It stays set
        // until the next beginTransfer, so a repeated wait throws the same error.
        m_event->timedOut = true;
        // Waiting on would hold the caller without bound; closing ends this
        // and every other transfer of the session as aborted.
        m_handle->close();
        // Closing only queues the aborted completion; its handler has to run before the transfer
        // counts as finished.
        while (!m_event->finished) {
          m_handle->runOne();
        }
        break;
      }
      const auto begun = std::chrono::steady_clock::now();
      m_handle->runOneFor(interruptSlice(m_timeout - m_waited));
      m_waited += std::chrono::steady_clock::now() - begun;
      if (!m_event->finished) {
        // An interrupt leaves the transfer running, and its waited time
        // counted, for the next wait.
        checkInterrupt();
      }
    }
    m_pending = false;
  }
  if (m_event->timedOut) {
    throwTimedOut();
  }
  return m_event->errorValue;
}

void TransferBuffer_TCPIP::throwTimedOut() const {
  QV_THROW(QVIOInternalException(std::string(m_texts.timeout) + " The " + m_texts.kind +
                                 " did not complete within " + std::to_string(m_timeout.count()) +
                                 " ms; the session was closed."));
}

ReadBuffer_TCPIP::ReadBuffer_TCPIP(std::shared_ptr<HandleTCPIP> handle, std::chrono::milliseconds timeout)
    : TransferBuffer_TCPIP(std::move(handle), timeout, {"Timeout during TCP read.", "receive"}) {
  data.resize(capacity);
}

ReadBuffer_TCPIP::~ReadBuffer_TCPIP() { letPendingTransferEnd(); }

// The receive completes with whatever arrives first, so the size stored in received is provisional
// until waitAsync replaces it: of 1000 bytes requested, perhaps 300 came.
bool ReadBuffer_TCPIP::readAsync(size_t size) {
  beginTransfer();
  // Refusing here, before m_pending is set, leaves the buffer free for another try.
  if (size > capacity) {
    QV_THROW(QVIOException("Requested a too large data package."));
  }
  received = size;
  cursor = 0;
  m_handle->socket.async_read_some(boost::asio::buffer(data.data(), size), completionHandler());
  m_pending = true;
  return false;
}

void ReadBuffer_TCPIP::waitAsync() {
  const int64_t errorValue = waitForOutcome();
  cursor = 0;
  if (errorValue != 0) {
    // With nothing received, a later parse cannot mistake old bytes for new ones.
    received = 0;
    throwReadError(errorValue);
  }
  received = m_event->bytesTransferred;
}

DirectRead_TCPIP::DirectRead_TCPIP(std::shared_ptr<HandleTCPIP> handle, std::chrono::milliseconds timeout)
    : TransferBuffer_TCPIP(std::move(handle), timeout, {"Timeout during TCP read.", "receive"}) {}

DirectRead_TCPIP::~DirectRead_TCPIP() { letPendingTransferEnd(); }

// The bytes go straight to the caller's memory, which must stay valid until the transfer has
// finished. Unlike ReadBuffer_TCPIP, it completes only when all size bytes are there or an error
// occurs.
void DirectRead_TCPIP::readAsync(uint8_t* destination, size_t size) {
  beginTransfer();
  // Each system call may take all that the socket holds; the count of what
  // arrived so far is kept as the receive goes.
  const auto untilAllArrived = [event = m_event](const boost::system::error_code& error,
                                                 std::size_t arrived) {
    event->bytesTransferred = arrived;
    return error ? 0 : std::numeric_limits<std::size_t>::max();
  };
  boost::asio::async_read(m_handle->socket, boost::asio::buffer(destination, size), untilAllArrived,
                          completionHandler());
  m_pending = true;
}

void DirectRead_TCPIP::waitAsync() {
  const int64_t errorValue = waitForOutcome();
  if (errorValue != 0) {
    throwReadError(errorValue);
  }
}

WriteBuffer_TCPIP::WriteBuffer_TCPIP(std::shared_ptr<HandleTCPIP> handle, std::chrono::milliseconds timeout)
    : TransferBuffer_TCPIP(std::move(handle), timeout, {"Timeout during TCP write.", "send"}) {}

// Asio copies the descriptors but not the bytes they point at, so the caller must keep those
// unchanged until waitAsync is through.
bool WriteBuffer_TCPIP::writeAsync(const std::vector<boost::asio::const_buffer>& descriptors) {
  beginTransfer();
  boost::asio::async_write(m_handle->socket, descriptors, untilAllWritten, completionHandler());
  m_pending = true;
  return false;
}

// Sorts errors into the same exception classes as throwReadError; a value of 0 passes all the
// tests and returns normally.
void WriteBuffer_TCPIP::waitAsync() {
  const int64_t errorValue = waitForOutcome();
  if (errorValue == endOfStream || errorValue == remoteIOError) {
    QV_THROW(
        QVIOConnectionResetException("Remote error " + number(errorValue) + " during waitAsync() of write."));
  }
  if (errorValue == connectionReset) {
    QV_THROW(QVIOConnectionResetException("Connection reset by peer."));
  }
  if (errorValue != 0) {
    QV_THROW(QVIOInternalException("Write error " + number(errorValue) + " during waitAsync()."));
  }
}

} // namespace vextro
