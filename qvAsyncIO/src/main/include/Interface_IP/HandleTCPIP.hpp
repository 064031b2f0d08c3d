#pragma once
// The I/O context, socket and deadline timer of one session, shared by the
// session and all its transfer buffers. Completion handlers run only while
// the session polls or runs this context on the caller's thread. A forked
// child closes the descriptors of the sockets it inherited at the fork,
// without shutting them down: the connections are the parent's.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vextro {

struct HandleTCPIP {
  HandleTCPIP();
  /// Cancels the timer and closes the socket before the context goes.
  ~HandleTCPIP();
  HandleTCPIP(const HandleTCPIP&) = delete;
  HandleTCPIP& operator=(const HandleTCPIP&) = delete;

  /// Runs at most one ready handler without blocking.
  size_t pollOne();
  /// Runs one handler, blocking until one is ready.
  size_t runOne();
  /// Runs one handler, blocking at most `duration` for one to become ready.
  size_t runOneFor(std::chrono::nanoseconds duration);
  /// Shuts the socket down in both directions and closes it; transfers in
  /// flight complete as aborted. Errors are ignored. In a forked child, on
  /// a handle made before the fork, the socket object only lets go of its
  /// descriptor, closed at the fork, whose number may be another's by now.
  void close();

  boost::asio::io_context ioContext;
  boost::asio::ip::tcp::socket socket;
  boost::asio::steady_timer deadlineTimer;

private:
  const uint64_t m_generation;
};

/// Outcome of a buffer's current transfer, shared with the handlers of the
/// transfer in flight so that it outlives the buffer if need be.
struct EventHandleTCPIP {
  bool finished = true;
  uint64_t bytesTransferred = 0;
  /// Numeric value of the transfer's error code; 0 for success.
  int64_t errorValue = 0;
  /// The deadline of a wait passed while the transfer was still running.
  bool timedOut = false;

  void reset() {
    finished = false;
    bytesTransferred = 0;
    errorValue = 0;
    timedOut = false;
  }
};

} // namespace vextro
