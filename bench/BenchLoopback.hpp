#pragma once
// Plain loopback sockets for the benchmarks' reference measurements: the
// same bytes through recv()/send() without the library in between.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vextro {
namespace bench {

constexpr int socketBufferBytes = 1 << 20;

inline void setSocketBuffers(int fd) {
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &socketBufferBytes, sizeof socketBufferBytes);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &socketBufferBytes, sizeof socketBufferBytes);
}

inline sockaddr_in loopbackAddress(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

/// A connected socket to 127.0.0.1:port with 1 MiB socket buffers.
inline int connectLoopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd >= 0) {
    setSocketBuffers(fd);
  }
  sockaddr_in a = loopbackAddress(port);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
  }
  return fd;
}

/// A listening socket on a free loopback port, which it stores in `port`.
inline int listenLoopback(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopbackAddress(0);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  port = ntohs(a.sin_port);
  return fd;
}

inline void sendAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t k = ::send(fd, p, size, MSG_NOSIGNAL);
    if (k <= 0) {
      throw std::runtime_error("send failed");
    }
    p += k;
    size -= static_cast<size_t>(k);
  }
}

/// Reads exactly `size` bytes, discarding them.
inline void receiveBytes(int fd, std::vector<uint8_t>& buffer, size_t size) {
  while (size > 0) {
    const ssize_t k = ::recv(fd, buffer.data(), std::min(size, buffer.size()), 0);
    if (k <= 0) {
      throw std::runtime_error("the peer closed");
    }
    size -= size_t(k);
  }
}

/// Reads one line byte by byte, without its line feed.
inline std::string readLine(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') {
    line += c;
  }
  return line;
}

/// Serves one loopback connection on a thread of its own: `serve` gets the
/// accepted socket (1 MiB buffers) and returns when the peer is done.
class LoopbackServer {
public:
  explicit LoopbackServer(std::function<void(int)> serve)
      : m_listen(listenLoopback(m_port)), m_thread([this, serve = std::move(serve)] {
          const int c = ::accept(m_listen, nullptr, nullptr);
          if (c < 0) {
            return;
          }
          setSocketBuffers(c);
          serve(c);
          ::close(c);
        }) {}
  ~LoopbackServer() {
    ::shutdown(m_listen, SHUT_RDWR);
    ::close(m_listen);
    m_thread.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  uint16_t port() const { return m_port; }

private:
  uint16_t m_port = 0;
  int m_listen;
  std::thread m_thread;
};

/// A loopback connection whose far end writes `stream` once per `send`.
class LoopbackSender {
public:
  explicit LoopbackSender(std::vector<uint8_t> stream) : m_stream(std::move(stream)) {
    m_listen = listenLoopback(m_port);
  }
  ~LoopbackSender() {
    join();
    ::close(m_peer);
    ::close(m_listen);
  }
  uint16_t port() const { return m_port; }
  void accept() {
    m_peer = ::accept(m_listen, nullptr, nullptr);
    setSocketBuffers(m_peer);
  }
  void send() {
    join();
    m_thread = std::thread([this] { sendAll(m_peer, m_stream.data(), m_stream.size()); });
  }
  void join() {
    if (m_thread.joinable()) {
      m_thread.join();
    }
  }

private:
  std::vector<uint8_t> m_stream;
  uint16_t m_port = 0;
  int m_listen = -1;
  int m_peer = -1;
  std::thread m_thread;
};

/// The reference measurement: each iteration, a loopback sender writes
/// `stream` and a plain reader takes it with recv() into one 1 MiB buffer.
inline void readFromLoopbackSender(benchmark::State& state, std::vector<uint8_t> stream) {
  const size_t size = stream.size();
  LoopbackSender sender(std::move(stream));
  const int fd = connectLoopback(sender.port());
  sender.accept();
  std::vector<uint8_t> buffer(1 << 20);
  for (auto _ : state) {
    sender.send();
    receiveBytes(fd, buffer, size);
    sender.join();
  }
  ::close(fd);
}

} // namespace bench
} // namespace vextro
