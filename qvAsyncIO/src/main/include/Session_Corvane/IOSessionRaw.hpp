#pragma once
// The client connection's access to the network: one TCP connection to the
// data server, two send queues that take turns, and a pool of receive
// buffers parsed into block records. The session has no thread: data moves
// only inside its own calls, on the caller's thread, and `read` never blocks.
//
// Once a transfer failed (peer closed or reset, time-out, corrupted framing)
// the session closes its socket and every later `read`, `flush` and
// `transfer` throws that same exception again.

#include "Proto_CorvaneSession/SessionRaw.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

class IOSessionRawImpl;

/// Longest hello line accepted from the server, newline not counted.
constexpr size_t helloLineMaxLength = 1024;
/// How long the server may take to send its hello line.
constexpr std::chrono::milliseconds helloLineTimeout{15000};

class IOSessionRaw {
public:
  /// Connects to `endpoint` (TCP_NODELAY, 1 MiB socket buffers). Throws
  /// QVSocketException "<step>: <system message>" when a step fails
  /// (step: "open", "set_option", "connect", "get_option"). A send or
  /// receive that is still running once the waits for it have taken
  /// `transferTimeout` ends the session. The waits for a send run the
  /// thread's interrupt check: QVInterruptException leaves the queue and
  /// the send in flight whole, and the next `flush` or `transfer` waits on.
  explicit IOSessionRaw(const boost::asio::ip::tcp::endpoint& endpoint,
                        std::chrono::milliseconds transferTimeout = std::chrono::milliseconds(10000));
  /// Closes the connection; never throws.
  ~IOSessionRaw();
  IOSessionRaw(const IOSessionRaw&) = delete;
  IOSessionRaw& operator=(const IOSessionRaw&) = delete;

  /// The server's first line, without its newline (a carriage return stays).
  /// Bytes that follow the line are kept for the first `read`. Only before
  /// the first `read`. QVAPITimeoutException when no full line arrives in
  /// `timeout`; QVIOInternalException when the line is longer than
  /// `maxLength` (at most the receive buffer less one byte); the read
  /// exceptions of `read` when the peer closes.
  std::string readLine(size_t maxLength = helloLineMaxLength,
                       std::chrono::milliseconds timeout = helloLineTimeout);

  /// Queues raw bytes without a block header (the hello answer).
  void transfer(const char* text, uint32_t length);
  /// Queues one block; the payload (path length and path already in front
  /// for a type that carries one) is taken without copying and `payload`
  /// comes back empty. May send the queue first. QVIOException when the
  /// payload does not fit a 32-bit block length.
  void transfer(uint16_t messageType, uint16_t replyTag, std::vector<uint8_t>& payload);
  /// Queues one block by copying it behind the block queued before it when
  /// that one was queued this way too, so that a run of small blocks (the
  /// blocks of a vector upload) leaves in few large buffers and few system
  /// calls; `payload` is left as it is. May send the queue first, as
  /// `transfer` does.
  void transferPacked(uint16_t messageType, uint16_t replyTag, const std::vector<uint8_t>& payload);
  /// The same without a payload vector: queues the header and returns
  /// where the `payloadSize` payload bytes go, for the caller to write them
  /// in place before its next call into the session (the blocks of a
  /// vector upload are built there, copied from the caller's elements once).
  uint8_t* transferPacked(uint16_t messageType, uint16_t replyTag, uint32_t payloadSize);
  /// Starts sending what is queued, after the previous send has finished.
  void flush();
  /// Recycles buffers whose records are all consumed, removes released
  /// records from the front of `queue`, collects finished receives and
  /// appends their records to `queue`. Never blocks. Returns the number of
  /// bytes collected, so that a caller waiting for a large block sees
  /// progress before the block is complete.
  size_t read(SessionRawQueue_t& queue);
  /// Pauses until a transfer of the session completes (a receive, or the
  /// send in flight), at most `timeout`; collects nothing itself (the next
  /// `read` does). Callers pause with it when a `read` brought nothing or
  /// the send queue is full: unlike a sleep it ends as soon as data arrives
  /// or the send finishes.
  void waitForData(std::chrono::milliseconds timeout);
  /// True while the filling queue is at its limit and the previous send is
  /// still running.
  bool sendQueueFull();
  /// True once a transfer failed and the session closed its socket.
  bool ended() const;

  /// For tests and diagnostics.
  IOSessionRawImpl& impl() { return *m_impl; }

private:
  std::unique_ptr<IOSessionRawImpl> m_impl;
};

} // namespace vextro
