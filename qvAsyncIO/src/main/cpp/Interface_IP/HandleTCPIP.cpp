#include "Interface_IP/HandleTCPIP.hpp"

namespace vextro {

HandleTCPIP::HandleTCPIP() : socket(ioContext), deadlineTimer(ioContext) {}

HandleTCPIP::~HandleTCPIP() {
  deadlineTimer.cancel();
  close();
}

size_t HandleTCPIP::pollOne() {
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
  if (socket.is_open()) {
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }
}

} // namespace vextro
