// Vector upload throughput over loopback in bytes per second: a vector of
// doubles written in 1 KiB blocks through a real session to a peer that
// acknowledges every block, beside a plain sendall of the same bytes to a
// peer that only reads them.

#include "QVException.hpp"
#include "Session_Corvane/IOSessionRaw.hpp"
#include "VectorTransferUpload.hpp"

#include "BenchLoopback.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/endian/conversion.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vextro;
using namespace vextro::bench;

void putHeader(std::vector<uint8_t>& out, uint16_t type, uint16_t tag) {
  uint8_t h[12] = {};
  boost::endian::store_little_u16(h, type);
  boost::endian::store_little_u32(h + 4, 12);
  boost::endian::store_little_u16(h + 8, tag);
  out.insert(out.end(), h, h + 12);
}

/// A data server that does nothing but the hello exchange and acknowledge
/// every vector block.
class AckServer {
public:
  AckServer() : m_listen(listenLoopback(m_port)), m_thread([this] { serve(); }) {}
  ~AckServer() {
    ::shutdown(m_listen, SHUT_RDWR);
    ::close(m_listen);
    m_thread.join();
  }
  uint16_t port() const { return m_port; }

private:
  void serve() {
    const int c = ::accept(m_listen, nullptr, nullptr);
    if (c < 0) {
      return;
    }
    setSocketBuffers(c);
    // Acknowledgements are small; without this they wait for delayed ACKs.
    const int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const std::string hello = "qvDataServer V1.0 revision 70000\n";
    sendAll(c, reinterpret_cast<const uint8_t*>(hello.data()), hello.size());
    std::vector<uint8_t> in;
    std::vector<uint8_t> buf(1 << 20);
    bool greeted = false;
    size_t at = 0;
    for (;;) {
      const ssize_t k = ::recv(c, buf.data(), buf.size(), 0);
      if (k <= 0) {
        break;
      }
      in.insert(in.end(), buf.begin(), buf.begin() + k);
      std::vector<uint8_t> out;
      if (!greeted) {
        const auto nl = std::find(in.begin(), in.end(), '\n');
        if (nl == in.end()) {
          continue;
        }
        at = size_t(nl - in.begin()) + 1;
        putHeader(out, 1, 0);
        greeted = true;
      }
      while (in.size() - at >= 12) {
        const uint32_t length = boost::endian::load_little_u32(in.data() + at + 4);
        if (in.size() - at < length) {
          break;
        }
        if (boost::endian::load_little_u16(in.data() + at) == msgSetVector) {
          putHeader(out, msgSetVectorReply, boost::endian::load_little_u16(in.data() + at + 8));
        }
        at += length;
      }
      in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
      at = 0;
      if (!out.empty()) {
        sendAll(c, out.data(), out.size());
      }
    }
    ::close(c);
  }

  uint16_t m_port = 0;
  int m_listen;
  std::thread m_thread;
};

/// The upload's view of a bare session; pumps on every 50th service step,
/// as the connection's paced check does.
class SessionLink : public VectorUploadLink {
public:
  explicit SessionLink(uint16_t port)
      : m_session(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), port)) {
    m_session.readLine();
    const std::string answer = "proto bin v4 r70000\n";
    m_session.transfer(answer.data(), static_cast<uint32_t>(answer.size()));
    m_session.flush();
    while (m_queue.empty()) {
      pump();
    }
    m_queue.front().markConsumed();
  }

  uint16_t nextReplyTag() override { return m_tag = m_tag == 0xFFFF ? 1 : uint16_t(m_tag + 1); }
  bool sendQueueFull() override { return m_session.sendQueueFull(); }
  void queueBlock(uint16_t type, uint16_t tag, std::vector<uint8_t>& payload) override {
    m_session.transfer(type, tag, payload);
  }
  void flush() override { m_session.flush(); }
  bool serviceStep() override {
    if (++m_steps % 50 != 0) {
      return false;
    }
    pump();
    return true;
  }
  void pump() override {
    m_session.read(m_queue);
    m_clock->update();
  }
  SessionRawQueue_t& receiveQueue() override { return m_queue; }
  RecvQueueCursor& replyCursor() override { return m_cursor; }
  void dropPendingDataIfIdle() override {}
  TimeTracker& clock() override { return *m_clock; }
  [[noreturn]] void reportCommandError(const SessionRawSeqRD_t&) override {
    QV_THROW(QVAPICommandException());
  }

private:
  IOSessionRaw m_session;
  SessionRawQueue_t m_queue;
  RecvQueueCursor m_cursor;
  boost::shared_ptr<TimeTracker> m_clock = TimeTracker::create();
  uint16_t m_tag = 0;
  uint64_t m_steps = 0;
};

void BM_VectorUpload(benchmark::State& state) {
  const std::vector<double> values(static_cast<size_t>(state.range(0)), 0.5);
  AckServer server;
  SessionLink link(server.port());
  for (auto _ : state) {
    uploadVector(link, "/dev8/awgs/0/waveform/waves/0", values.data(), VECTOR_ELEMENT_DOUBLE, values.size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(values.size() * sizeof(double)));
}
BENCHMARK(BM_VectorUpload)->Arg(1 << 17)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);

/// Reads `perRound` bytes, then answers one byte, round after round.
class SinkServer {
public:
  explicit SinkServer(size_t perRound)
      : m_perRound(perRound), m_listen(listenLoopback(m_port)), m_thread([this] { serve(); }) {}
  ~SinkServer() {
    ::shutdown(m_listen, SHUT_RDWR);
    ::close(m_listen);
    m_thread.join();
  }
  uint16_t port() const { return m_port; }

private:
  void serve() {
    const int c = ::accept(m_listen, nullptr, nullptr);
    if (c < 0) {
      return;
    }
    setSocketBuffers(c);
    std::vector<uint8_t> buf(1 << 20);
    size_t got = 0;
    for (;;) {
      const ssize_t k = ::recv(c, buf.data(), buf.size(), 0);
      if (k <= 0) {
        break;
      }
      got += size_t(k);
      while (got >= m_perRound) {
        got -= m_perRound;
        const uint8_t done = 1;
        sendAll(c, &done, 1);
      }
    }
    ::close(c);
  }

  size_t m_perRound;
  uint16_t m_port = 0;
  int m_listen;
  std::thread m_thread;
};

void BM_LoopbackSendall(benchmark::State& state) {
  const std::vector<double> values(static_cast<size_t>(state.range(0)), 0.5);
  const size_t bytes = values.size() * sizeof(double);
  SinkServer server(bytes);
  const int fd = connectLoopback(server.port());
  for (auto _ : state) {
    sendAll(fd, reinterpret_cast<const uint8_t*>(values.data()), bytes);
    uint8_t done = 0;
    if (::recv(fd, &done, 1, MSG_WAITALL) != 1) {
      state.SkipWithError("sink closed");
      break;
    }
  }
  ::close(fd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_LoopbackSendall)->Arg(1 << 17)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
