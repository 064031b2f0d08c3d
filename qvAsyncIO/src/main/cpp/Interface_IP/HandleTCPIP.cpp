/*
 * Drives the I/O context of one TCP connection and keeps its socket correct across a fork. Live
 * handles are registered in a process-wide set, which the fork hooks use to close the child's
 * copies of the sockets. A handle older than the fork recognises this by its generation and then
 * leaves both the set and the descriptor alone.
 */
#include "Interface_IP/HandleTCPIP.hpp"

#include "ForkGeneration.hpp"

#include <pthread.h>
#include <unistd.h>

#include <mutex>
#include <set>

namespace vextro {

namespace {

// The live handles, whose open sockets a forked child closes. Never
// destroyed: handles may go after every static is gone.
struct Handles {
  std::mutex mutex;
  std::set<HandleTCPIP*> live;

  Handles() {
    // Holding the mutex during the fork keeps the child from inheriting a half-changed set or a
    // lock owned by a thread it does not have.
    pthread_atfork([] { instance().mutex.lock(); }, [] { instance().mutex.unlock(); },
                   [] {
                     Handles& handles = instance();
                     // Closing drops just the child's descriptor; a shutdown would end the
                     // connection that the parent still uses.
                     for (HandleTCPIP* handle : handles.live) {
                       if (handle->socket.is_open()) {
                         ::close(handle->socket.native_handle());
                       }
                     }
                     handles.live.clear();
                     handles.mutex.unlock();
                   });
  }

  static Handles& instance() {
    static Handles* const handles = new Handles;
    return *handles;
  }
};

} // namespace

HandleTCPIP::HandleTCPIP() : socket(ioContext), deadlineTimer(ioContext), m_generation(forkGeneration()) {
  Handles& handles = Handles::instance();
  const std::lock_guard<std::mutex> lock(handles.mutex);
  handles.live.insert(this);
}

HandleTCPIP::~HandleTCPIP() {
  if (m_generation == forkGeneration()) {
    Handles& handles = Handles::instance();
    const std::lock_guard<std::mutex> lock(handles.mutex);
    handles.live.erase(this);
  }
  deadlineTimer.cancel();
  close();
}

size_t HandleTCPIP::pollOne() {
  // A context that has run out of work stays stopped and would run no handler until restarted.
  if (ioContext.stopped()) {
    ioContext.restart();
  }
  return ioContext.poll_one();
}

size_t HandleTCPIP::runOne() {
  if (ioContext.stopped()) {
    ioContext.restart();
  }
  return ioContext.run_one();
}

size_t HandleTCPIP::runOneFor(std::chrono::nanoseconds duration) {
  if (ioContext.stopped()) {
    ioContext.restart();
  }
  return ioContext.run_one_for(duration);
}

void HandleTCPIP::close() {
  boost::system::error_code ignored;
  if (m_generation != forkGeneration()) {
    // Its descriptor went at the fork: only the socket object lets go of it.
    socket.release(ignored);
    return;
  }
  if (socket.is_open()) {
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }
}

} // namespace vextro
