/*
 * Runs one TCP session on the caller's thread, with asynchronous transfers that progress only
 * while a call polls or runs the I/O context. Sending alternates two queues: one fills while the
 * other is in flight. Receiving keeps several buffers posted and parses them in stream order into
 * records, but gathers the rest of a large payload with one direct receive into its final place. A
 * hello line, if wanted, must be read before the first `read`. Public operations go through
 * `guarded`, which makes a failure permanent.
 */
#include "Session_Corvane/IOSessionRawImpl.hpp"

#include "InterruptCheck.hpp"
#include "Logger.hpp"
#include "QVException.hpp"

#include <boost/asio/socket_base.hpp>

#include <algorithm>
#include <cstring>
#include <thread>

namespace vextro {

namespace {
const char* const connectionHints = " encountered during connection. Verify that:\n"
                                    " - Server is running;\n"
                                    " - Destination host is reachable;\n"
                                    " - Ports are open in firewalls;\n"
                                    " - Server OPEN mode is ON.";

// The hints go to the log only; the exception carries just the step and the system's message.
[[noreturn]] void throwOpeningError(const char* step, const boost::system::error_code& error) {
  const std::string failure = std::string(step) + ": " + error.message();
  QV_LOG(error) << "System error " << error.category().name() << ":" << error.value() << " (" << failure
                << ")" << connectionHints;
  QV_THROW(QVSocketException(failure));
}

void check(const char* step, const boost::system::error_code& error) {
  if (error) {
    throwOpeningError(step, error);
  }
}

// The largest accepted payload is 4294967283 bytes: with the 12 header bytes the block length is
// then exactly 0xFFFFFFFF.
void checkSentPayloadSize(size_t size) {
  if (size > maxSentPayloadSize) {
    QV_THROW(QVIOException("A block payload of " + std::to_string(size) +
                           " bytes does not fit a 32-bit block length."));
  }
}

} // namespace

IOSessionRawImpl::IOSessionRawImpl(const boost::asio::ip::tcp::endpoint& endpoint,
                                   std::chrono::milliseconds transferTimeout)
    : m_handle(std::make_shared<HandleTCPIP>()), m_transferTimeout(transferTimeout),
      m_filling(std::make_unique<GatherBufferSessionRaw>(m_handle, transferTimeout)),
      m_inFlight(std::make_unique<GatherBufferSessionRaw>(m_handle, transferTimeout)),
      m_directRead(m_handle, transferTimeout) {
  QV_LOG(status) << "Opening session: " << endpoint.address().to_string();
  try {
    open(endpoint);
  } catch (const QVException&) {
    // Passed on unchanged; only other standard exceptions are logged below and turned into a
    // socket exception.
    throw;
  } catch (const std::exception&) {
    QV_LOG(error) << "An error encountered during connection. Verify that:\n"
                     " - Server is running;\n"
                     " - Destination host is reachable;\n"
                     " - Ports are open in firewalls;\n"
                     " - Server OPEN mode is ON.";
    QV_THROW(QVSocketException());
  }
}

void IOSessionRawImpl::open(const boost::asio::ip::tcp::endpoint& endpoint) {
  using boost::asio::ip::tcp;
  boost::system::error_code error;
  tcp::socket& socket = m_handle->socket;
  socket.open(endpoint.protocol(), error);
  check("open", error);
  // Lets small blocks leave at once instead of waiting for earlier data to be acknowledged.
  socket.set_option(tcp::no_delay(true), error);
  check("set_option", error);
  socket.set_option(boost::asio::socket_base::reuse_address(true), error);
  check("set_option", error);
  socket.connect(endpoint, error);
  check("connect", error);
  socket.set_option(boost::asio::socket_base::send_buffer_size(socketBufferSize), error);
  check("set_option", error);
  socket.set_option(boost::asio::socket_base::receive_buffer_size(socketBufferSize), error);
  check("set_option", error);

  // The system may grant other sizes than requested, so the values in effect are read back for the
  // log.
  boost::asio::socket_base::send_buffer_size sendBuffer;
  boost::asio::socket_base::receive_buffer_size receiveBuffer;
  tcp::no_delay noDelay;
  socket.get_option(sendBuffer, error);
  check("get_option", error);
  socket.get_option(receiveBuffer, error);
  check("get_option", error);
  socket.get_option(noDelay, error);
  check("get_option", error);
  QV_LOG(debug) << "Send buffer size (SOL_SOCKET/SO_SNDBUF): " << sendBuffer.value();
  QV_LOG(debug) << "Receive buffer size (SOL_SOCKET/SO_RCVBUF): " << receiveBuffer.value();
  QV_LOG(debug) << "No delay (IPPROTO_TCP/TCP_NODELAY): " << (noDelay.value() ? 1 : 0);
}

IOSessionRawImpl::~IOSessionRawImpl() {
  // Must come first: closing makes the transfers in flight complete as aborted, so that the
  // buffers released next do not wait for the server.
  m_handle->close();
  m_filling.reset();
  m_inFlight.reset();
  m_buffers.clear();
}

// Runs one session operation and remembers its first failure. Later calls rethrow that failure
// instead of reporting follow-up errors of the closed socket. The deduced return type requires
// this definition to precede its callers.
template <typename Step> auto IOSessionRawImpl::guarded(Step&& step) {
  if (m_failure) {
    std::rethrow_exception(m_failure);
  }
  try {
    return step();
  } catch (const QVInterruptException&) {
    // An interrupted send wait leaves the queue whole and its send in
    // flight, for the next wait to go on with.
    throw;
  } catch (...) {
    m_failure = std::current_exception();
    m_handle->close();
    throw;
  }
}

std::string IOSessionRawImpl::readLine(size_t maxLength, std::chrono::milliseconds timeout) {
  // Checked outside `guarded`, so a call at the wrong time is refused without ending the session.
  if (!m_buffers.empty()) {
    QV_THROW(QVIOException("The hello line can only be read before the first read."));
  }
  // The line and its newline must fit the buffer it is read into.
  maxLength = std::min(maxLength, ReadBuffer_TCPIP::capacity - 1);
  return guarded([&] {
    // The line is read into what becomes receive buffer 0, so that bytes
    // behind it stay in the stream for the receive engine.
    auto buffer = std::make_unique<ReadBuffer_TCPIP>(m_handle, m_transferTimeout);
    struct Progress {
      bool done = false;
      bool expired = false;
      boost::system::error_code error;
      size_t bytes = 0;
    };
    // Fixed once for the whole line, so a line that trickles in does not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t have = 0;
    // Bytes before this position are known to hold no newline and are not searched again.
    size_t searched = 0;
    for (;;) {
      // One byte beyond the longest line is searched, since the newline may stand there. With a
      // limit of 4, a newline at offset 4 is accepted; five bytes without one are an error.
      const size_t searchEnd = std::min(have, maxLength + 1);
      const auto begin = buffer->data.begin();
      const auto newline = std::find(begin + static_cast<ptrdiff_t>(searched),
                                     begin + static_cast<ptrdiff_t>(searchEnd), '\n');
      if (newline != begin + static_cast<ptrdiff_t>(searchEnd)) {
        const size_t lineLength = static_cast<size_t>(newline - begin);
        std::string line(reinterpret_cast<const char*>(buffer->data.data()), lineLength);
        // With 20 bytes received and the newline at offset 7, the cursor becomes 8 and the other
        // 12 bytes wait for the first `read`. With only 8 received nothing is left, and the buffer
        // starts over as idle.
        buffer->cursor = lineLength + 1;
        buffer->received = have;
        const bool rest = buffer->cursor < have;
        if (!rest) {
          buffer->cursor = 0;
          buffer->received = 0;
        }
        m_buffers.push_back(std::move(buffer));
        m_status.push_back(rest ? statusReceived : statusIdle);
        if (rest) {
          m_ready.push_back(0);
        }
        return line;
      }
      searched = searchEnd;
      if (have > maxLength) {
        QV_THROW(QVIOInternalException("The hello line of the data server is longer than " +
                                       std::to_string(maxLength) + " bytes."));
      }
      // Made anew for each receive and shared with both handlers. A timer handler that was already
      // due when cancelled may still run in a later round, and must then not mark the new receive
      // as expired.
      auto progress = std::make_shared<Progress>();
      m_handle->socket.async_read_some(
          boost::asio::buffer(buffer->data.data() + have, buffer->data.size() - have),
          [progress](const boost::system::error_code& error, size_t bytes) {
            progress->done = true;
            progress->error = error;
            progress->bytes = bytes;
          });
      m_handle->deadlineTimer.expires_at(deadline);
      m_handle->deadlineTimer.async_wait([progress](const boost::system::error_code& error) {
        if (!error) {
          progress->expired = true;
        }
      });
      // Runs the context until the receive's handler has been called: the receive writes into
      // `buffer`, which is freed as soon as the exception leaves this function.
      const auto abandon = [&] {
        m_handle->deadlineTimer.cancel();
        m_handle->close();
        while (!progress->done) {
          m_handle->runOne();
        }
      };
      try {
        while (!progress->done && !progress->expired) {
          // Waits in short slices so that the interrupt check gets its turn.
          m_handle->runOneFor(interruptSlice(std::chrono::nanoseconds(timeout)));
          checkInterrupt();
        }
      } catch (const QVInterruptException&) {
        abandon();
        // Stored by hand because `guarded` lets interrupts pass without recording them, while here
        // the socket is already closed and the session cannot go on.
        m_failure = std::current_exception();
        throw;
      }
      m_handle->deadlineTimer.cancel();
      // A receive that completed along with the deadline still counts; only an unfinished one is a
      // time-out.
      if (!progress->done) {
        abandon();
        QV_THROW(QVAPITimeoutException());
      }
      if (progress->error) {
        throwReadError(progress->error.value());
      }
      have += progress->bytes;
    }
  });
}

void IOSessionRawImpl::transfer(const char* text, uint32_t length) {
  guarded([&] {
    makeRoomToAppend();
    m_filling->appendText(text, length);
  });
}

void IOSessionRawImpl::transfer(uint16_t messageType, uint16_t replyTag, std::vector<uint8_t>& payload) {
  // A payload that is too large is refused before `guarded`, leaving the session usable.
  checkSentPayloadSize(payload.size());
  guarded([&] {
    // Asked once per block, before its header, so that header and payload end up in the same
    // queue.
    makeRoomToAppend();
    m_filling->appendHeader(messageType, replyTag, static_cast<uint32_t>(payload.size()));
    // An empty payload adds no slot, and the caller's vector is then left as it is.
    if (!payload.empty()) {
      m_filling->appendPayload(payload);
    }
  });
}

void IOSessionRawImpl::transferPacked(uint16_t messageType, uint16_t replyTag,
                                      const std::vector<uint8_t>& payload) {
  // Has to precede the narrowing cast: a size of 4294967301 would otherwise pass as 5.
  checkSentPayloadSize(payload.size());
  uint8_t* at = transferPacked(messageType, replyTag, static_cast<uint32_t>(payload.size()));
  std::copy(payload.begin(), payload.end(), at);
}

uint8_t* IOSessionRawImpl::transferPacked(uint16_t messageType, uint16_t replyTag, uint32_t payloadSize) {
  checkSentPayloadSize(payloadSize);
  return guarded([&] {
    makeRoomToAppend(true);
    return m_filling->appendPacked(messageType, replyTag, payloadSize);
  });
}

void IOSessionRawImpl::makeRoomToAppend(bool packed) {
  if (m_filling->mustSendBeforeAppend(packed)) {
    flushQueued();
  }
}

// Starts sending what is queued but does not wait for it to finish; it may block on the previous
// send.
void IOSessionRawImpl::flush() {
  guarded([&] { flushQueued(); });
}

void IOSessionRawImpl::flushQueued() {
  if (m_filling->count() == 0) {
    return;
  }
  // The wait comes before any change, so an interrupt leaves both queues as they were and the
  // flush can be repeated. Only then may the sent slots be cleared, since the write reads from
  // them until it ends.
  m_inFlight->waitSend();
  m_inFlight->clear();
  std::swap(m_filling, m_inFlight);
  m_inFlight->startSend();
}

bool IOSessionRawImpl::sendQueueFull() {
  return guarded([&] {
    // Below the limit the answer does not depend on the send in flight:
    // polling the I/O context for every block would cost a system call each.
    if (!m_filling->isFull()) {
      return false;
    }
    // Lets a completed send be noticed. A full queue counts as full only while the other send is
    // running, because otherwise it could be flushed without blocking.
    m_handle->pollOne();
    return !m_inFlight->sendFinished();
  });
}

size_t IOSessionRawImpl::read(SessionRawQueue_t& queue) {
  return guarded([&] { return readQueued(queue); });
}

void IOSessionRawImpl::waitForData(std::chrono::milliseconds timeout) {
  checkInterrupt();
  const auto slice = interruptSlice(timeout);
  // With nothing in flight the context would return at once and a polling caller would spin, so
  // the slice is slept through. A stored failure is not thrown here but by the next guarded call.
  if (m_failure || (m_outstanding.empty() && !m_directRead.isPending() && m_inFlight->sendFinished())) {
    std::this_thread::sleep_for(slice);
    return;
  }
  m_handle->runOneFor(slice);
}

size_t IOSessionRawImpl::receivesAhead() const {
  // While a large payload is gathered no receive is started: the ones in
  // flight drain, then the rest arrives in one receive into its place.
  if (m_directRead.isPending() || m_engine.missingPayload() >= directReceiveMinimum) {
    return 0;
  }
  // A single receive while probing means that little has to drain before another large payload can
  // be received directly.
  return m_probing ? 1 : readAhead + 1;
}

void IOSessionRawImpl::startDirectReceive() {
  // Bytes of earlier receives come first in the stream, so those must have been collected and
  // parsed before the payload's remainder is requested from the socket.
  if (m_directRead.isPending() || !m_outstanding.empty() || !m_ready.empty()) {
    return;
  }
  const size_t missing = m_engine.missingPayload();
  if (missing < directReceiveMinimum) {
    return;
  }
  m_directCounted = 0;
  m_directRead.readAsync(m_engine.missingPayloadDestination(), missing);
  ++m_directReceives;
}

size_t IOSessionRawImpl::collectDirectReceive(SessionRawQueue_t& queue) {
  if (!m_directRead.isPending()) {
    return 0;
  }
  // Bounded by the payload: the receive ends with its last byte.
  while (!m_directRead.isFinished() && m_handle->pollOne() > 0) {
  }
  // Reports only what is new since the last call: if 300000 of 1000000 bytes had arrived then and
  // all have now, this yields 700000.
  const size_t brought = m_directRead.arrived() - m_directCounted;
  m_directCounted = m_directRead.arrived();
  if (m_directRead.isFinished()) {
    // Throws if the receive failed, so an incomplete payload is never completed into a record.
    m_directRead.waitAsync();
    m_engine.completePayload(queue);
    m_probing = true;
  }
  return brought;
}

void IOSessionRawImpl::startReceive(uint16_t index) {
  // Kept in starting order, which is the order in which the stream fills the buffers; indices may
  // be out of order, such as 3 before 0.
  m_outstanding.push_back(index);
  m_buffers[index]->readAsync(receiveSize);
  m_status[index] = statusReceiving;
}

void IOSessionRawImpl::releaseReceiveBuffer(uint16_t index) {
  ReadBuffer_TCPIP& buffer = *m_buffers[index];
  buffer.received = 0;
  buffer.cursor = 0;
  m_status[index] = statusIdle;
}

// Returns the number of bytes collected, not records. Consumed buffers are released first so that
// this same call can post them again; parsing comes last, after finished receives have been moved
// from `m_outstanding` to `m_ready`.
size_t IOSessionRawImpl::readQueued(SessionRawQueue_t& queue) {
  m_engine.releaseConsumed(queue, [this](uint16_t index) { releaseReceiveBuffer(index); });
  size_t collected = collectDirectReceive(queue);

  const size_t ahead = receivesAhead();
  for (size_t index = 0; index < m_buffers.size() && m_outstanding.size() < ahead; ++index) {
    if (m_status[index] == statusNew || m_status[index] == statusIdle) {
      startReceive(static_cast<uint16_t>(index));
    }
  }
  while (m_outstanding.size() < ahead) {
    // A record's `bufferIndex` denotes a temporary buffer from 0x8000 on, so receive buffers must
    // stay below that.
    if (m_buffers.size() >= maxReceiveBuffers) {
      QV_THROW(QVIOInternalException("Too many receive buffers (0x8000)."));
    }
    m_buffers.push_back(std::make_unique<ReadBuffer_TCPIP>(m_handle, m_transferTimeout));
    m_status.push_back(statusNew);
    startReceive(static_cast<uint16_t>(m_buffers.size() - 1));
  }

  // Stops at the first unfinished receive, since later bytes cannot be parsed before it.
  for (const uint16_t index : m_outstanding) {
    m_handle->pollOne();
    if (!m_buffers[index]->isFinished()) {
      break;
    }
  }
  // A failed receive is collected only once the bytes received before it
  // have been parsed, so that nothing that arrived before the failure is lost.
  while (!m_outstanding.empty() && m_buffers[m_outstanding.front()]->isFinished() &&
         !(m_buffers[m_outstanding.front()]->failed() && !m_ready.empty())) {
    const uint16_t index = m_outstanding.front();
    // Throws for a failed receive, which is reached only when no earlier bytes are left to parse.
    m_buffers[index]->waitAsync();
    m_status[index] = statusReceived;
    m_outstanding.pop_front();
    m_ready.push_back(index);
  }

  // Only the last buffer can go, at most one per call: queued records and the index lists refer to
  // the others by position.
  if (m_buffers.size() > keptReceiveBuffers &&
      (m_status.back() == statusNew || m_status.back() == statusIdle)) {
    m_buffers.pop_back();
    m_status.pop_back();
  }

  while (!m_ready.empty()) {
    const uint16_t index = m_ready.front();
    // The cursor skips a hello line: with 20 bytes received and the cursor at 8, 12 are counted.
    collected += m_buffers[index]->received - m_buffers[index]->cursor;
    const bool referenced = m_engine.process(*m_buffers[index], queue, index);
    // A referenced buffer holds payloads of queued records and must not be refilled until
    // `releaseConsumed` hands it back.
    m_status[index] = referenced ? statusReferenced : statusIdle;
    m_ready.pop_front();
    // Probing ends at a block boundary or in a payload too short to receive
    // on its own; in a header or path it goes on.
    const auto state = m_engine.state();
    m_probing = m_probing && state != StateEngineRD_SessionRaw::State::header &&
                !(state == StateEngineRD_SessionRaw::State::payload &&
                  m_engine.missingPayload() < directReceiveMinimum);
  }
  // Parsing has just determined how much payload is missing. If other receives are still in
  // flight, nothing starts now and a later call tries again.
  startDirectReceive();
  return collected;
}

} // namespace vextro
