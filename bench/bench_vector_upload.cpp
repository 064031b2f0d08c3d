// Vector upload throughput over loopback in bytes per second: a vector of
// doubles written in 1 KiB blocks through a connection's request engine and
// session to a peer that acknowledges every block, beside a plain sendall of
// the same element bytes to a peer that only reads them and answers once.

#include "RequestEngine.hpp"
#include "Session_Corvane/IOSessionRaw.hpp"
#include "VectorTransferUpload.hpp"

#include <boost/asio/ip/address_v4.hpp>

#include "BenchLoopback.hpp"

#include <benchmark/benchmark.h>
#include <boost/endian/conversion.hpp>

#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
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
void acknowledgeVectorBlocks(int c) {
  // Acknowledgements are small; without this they wait for delayed ACKs.
  const int one = 1;
  ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const std::string hello = "qvDataServer V1.0 revision 70000\n";
  sendAll(c, hello.data(), hello.size());
  // Received bytes from `at` to `end`; a partial block is moved to the front
  // before the next receive, so the peer copies no more than the kernel.
  std::vector<uint8_t> in(2 << 20);
  size_t end = 0;
  std::vector<uint8_t> out;
  bool greeted = false;
  size_t at = 0;
  for (;;) {
    if (in.size() - end < (1 << 20)) {
      in.resize(in.size() * 2);
    }
    const ssize_t k = ::recv(c, in.data() + end, in.size() - end, 0);
    if (k <= 0) {
      return;
    }
    end += size_t(k);
    out.clear();
    if (!greeted) {
      const auto nl = std::find(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(end), '\n');
      if (nl == in.begin() + static_cast<std::ptrdiff_t>(end)) {
        continue;
      }
      at = size_t(nl - in.begin()) + 1;
      putHeader(out, 1, 0);
      greeted = true;
    }
    while (end - at >= 12) {
      const uint32_t length = boost::endian::load_little_u32(in.data() + at + 4);
      if (end - at < length) {
        break;
      }
      if (boost::endian::load_little_u16(in.data() + at) == msgSetVector) {
        putHeader(out, msgSetVectorReply, boost::endian::load_little_u16(in.data() + at + 8));
      }
      at += length;
    }
    std::copy(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(end),
              in.begin());
    end -= at;
    at = 0;
    if (!out.empty()) {
      sendAll(c, out.data(), out.size());
    }
  }
}

/// A request engine over a session that has completed the hello exchange:
/// the upload runs as a connection's `setVector` runs it, with the
/// connection's paced service step.
void connectEngine(RequestEngine& engine, uint16_t port) {
  auto session = std::make_unique<IOSessionRaw>(
      boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
  session->readLine();
  const std::string answer = "proto bin v4 r70000\n";
  session->transfer(answer.data(), static_cast<uint32_t>(answer.size()));
  session->flush();
  engine.replaceSession(std::move(session));
  engine.pollAndWaitForMsgRef(0);
}

void BM_VectorUpload(benchmark::State& state) {
  const std::vector<double> values(static_cast<size_t>(state.range(0)), 0.5);
  LoopbackServer server(acknowledgeVectorBlocks);
  RequestEngine engine;
  connectEngine(engine, server.port());
  VectorUploadEngineLink<RequestEngine> link(engine);
  for (auto _ : state) {
    uploadVector(link, "/dev8/awgs/0/waveform/waves/0", values.data(), VECTOR_ELEMENT_DOUBLE, values.size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(values.size() * sizeof(double)));
}
BENCHMARK(BM_VectorUpload)->Arg(1 << 17)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);

/// Reads `perRound` bytes, then answers one byte, round after round.
void answerEveryRound(int c, size_t perRound) {
  std::vector<uint8_t> buf(1 << 20);
  size_t got = 0;
  for (;;) {
    const ssize_t k = ::recv(c, buf.data(), buf.size(), 0);
    if (k <= 0) {
      return;
    }
    got += size_t(k);
    while (got >= perRound) {
      got -= perRound;
      const uint8_t done = 1;
      sendAll(c, &done, 1);
    }
  }
}

void BM_LoopbackSendall(benchmark::State& state) {
  const std::vector<double> values(static_cast<size_t>(state.range(0)), 0.5);
  const size_t bytes = values.size() * sizeof(double);
  LoopbackServer server([bytes](int c) { answerEveryRound(c, bytes); });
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
