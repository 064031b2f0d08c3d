// Demodulator samples per second through the core server's poll into node
// trees (receive path, event decoding, lower-cased path lookup, appending
// to the node of a fresh tree per burst), beside a plain socket reader that
// reads the same bytes with recv() into one 1 MiB buffer.
//
// Records are demodulator-sample data records with increasing timestamps:
// 4 MiB records (65536 samples) and, for comparison, single samples. The
// core server connects through a proxy to the data-server simulator (for the
// handshake, the revision check and the time base); during a measurement a
// thread of this program writes the burst into the proxy's client side as
// fast as the socket takes it, as the plain reader's loopback sender does.
// After each timed burst, untimed, the tree must hold every sample once and
// in order, or the benchmark stops with an error.
//
//   build-<name>/bench/bench_core_server_poll [--benchmark_filter=...]

#include "CoreNode/SampleRecords.hpp"
#include "CoreNode/qvData.hpp"
#include "CoreServer/CoreServer.hpp"
#include "MessageCatalogue.hpp"
#include "Proto_CorvaneSession/BlockFormat.hpp"
#include "SimulatorProcess.hpp"

#include "BenchLoopback.hpp"

#include <benchmark/benchmark.h>
#include <boost/endian/conversion.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vextro;
using namespace vextro::bench;
using Clock = std::chrono::steady_clock;

const std::string streamPath = "/dev8/demods/0/sample";
constexpr size_t burstBytes = 32u << 20;
constexpr auto stallLimit = std::chrono::seconds(10);

size_t recordBytes(size_t samples) {
  return blockHeaderSize + 8 + streamPath.size() + samples * sizeof(qvDemodSample);
}

size_t recordsPerBurst(size_t samples) {
  return std::max<size_t>(1, burstBytes / recordBytes(samples) / (samples == 1 ? 16 : 1));
}

/// `records` data records of `samples` demodulator samples each, timestamps
/// 100 ticks apart throughout.
std::vector<uint8_t> demodStream(size_t samples, size_t records) {
  std::vector<uint8_t> stream;
  stream.reserve(recordBytes(samples) * records);
  qvDemodSample sample{};
  sample.x = 1.0;
  for (size_t r = 0; r < records; ++r) {
    const size_t start = stream.size();
    stream.resize(start + recordBytes(samples));
    uint8_t* record = stream.data() + start;
    encodeBlockHeader(record, MSG_DATA, 0, static_cast<uint32_t>(recordBytes(samples) - blockHeaderSize));
    boost::endian::store_little_u16(record + 12, VT_DEMOD_SAMPLE);
    boost::endian::store_little_u32(record + 14, static_cast<uint32_t>(samples));
    boost::endian::store_little_u16(record + 18, static_cast<uint16_t>(streamPath.size()));
    std::memcpy(record + 20, streamPath.data(), streamPath.size());
    uint8_t* items = record + 20 + streamPath.size();
    for (size_t i = 0; i < samples; ++i) {
      sample.timestamp += 100;
      std::memcpy(items + i * sizeof sample, &sample, sizeof sample);
    }
  }
  return stream;
}

/// Passes one connection through to the simulator and writes extra bytes
/// into its client side on request. Injected bytes never split a block of
/// the simulator as long as the simulator has nothing to send meanwhile.
class InjectingProxy {
public:
  explicit InjectingProxy(uint16_t upstreamPort) : m_upstreamPort(upstreamPort) {
    m_listen = listenLoopback(m_port);
    m_accept = std::thread([this] {
      m_client = ::accept(m_listen, nullptr, nullptr);
      setSocketBuffers(m_client);
      m_upstream = connectLoopback(m_upstreamPort);
      m_up = std::thread([this] { relay(m_client, m_upstream, false); });
      m_down = std::thread([this] { relay(m_upstream, m_client, true); });
    });
  }
  ~InjectingProxy() {
    join(m_inject);
    join(m_accept);
    ::shutdown(m_client, SHUT_RDWR);
    ::shutdown(m_upstream, SHUT_RDWR);
    join(m_up);
    join(m_down);
    ::close(m_client);
    ::close(m_upstream);
    ::close(m_listen);
  }
  uint16_t port() const { return m_port; }

  /// Starts writing `bytes` to the client.
  void inject(const std::vector<uint8_t>& bytes) {
    join(m_accept);
    join(m_inject);
    m_inject = std::thread([this, &bytes] {
      std::lock_guard<std::mutex> lock(m_clientWrite);
      sendAll(m_client, bytes.data(), bytes.size());
    });
  }
  void waitInjected() { join(m_inject); }

private:
  static void join(std::thread& thread) {
    if (thread.joinable()) {
      thread.join();
    }
  }
  void relay(int from, int to, bool toClient) {
    std::vector<uint8_t> buffer(1 << 16);
    for (;;) {
      const ssize_t k = ::recv(from, buffer.data(), buffer.size(), 0);
      if (k <= 0) {
        ::shutdown(to, SHUT_WR);
        return;
      }
      std::unique_lock<std::mutex> lock(m_clientWrite, std::defer_lock);
      if (toClient) {
        lock.lock();
      }
      try {
        sendAll(to, buffer.data(), size_t(k));
      } catch (const std::runtime_error&) {
        return;
      }
    }
  }

  uint16_t m_upstreamPort;
  uint16_t m_port = 0;
  int m_listen = -1;
  int m_client = -1;
  int m_upstream = -1;
  std::mutex m_clientWrite;
  std::thread m_accept;
  std::thread m_up;
  std::thread m_down;
  std::thread m_inject;
};

testing::SimulatorProcess& simulator() {
  static testing::SimulatorProcess instance;
  return instance;
}

size_t demodSamples(const CoreNodeTree& tree) {
  const auto found = tree.find(streamPath);
  if (found == tree.end()) {
    return 0;
  }
  size_t n = 0;
  for (const auto& chunk : qvData<qvDemodSample>::sameType(found->second)->chunks()) {
    n += chunk->samples.size();
  }
  return n;
}

/// Polls into `tree` until `samples` samples came; false on a stall.
/// Short polls whose passes do not wait (time-out 0): the burst's clock
/// stops within 0.1 ms of its last record, as the plain reader's stops at
/// its last byte, not after a pass waited its time-out for a record that
/// will not come.
bool pollSamples(CoreServer& server, CoreNodeTree& tree, size_t samples) {
  size_t got = 0;
  auto progress = Clock::now();
  while (got < samples) {
    server.poll(0.0001, 0, tree, 0, 1);
    const size_t now = demodSamples(tree);
    if (now > got) {
      got = now;
      progress = Clock::now();
    } else if (Clock::now() - progress > stallLimit) {
      return false;
    }
  }
  return true;
}

/// Empty where `tree` holds the burst's `samples` samples once each and in
/// order (timestamps 100 ticks apart from 100), else what is wrong.
std::string burstProblem(const CoreNodeTree& tree, size_t samples) {
  const auto found = tree.find(streamPath);
  if (found == tree.end()) {
    return "no samples arrived";
  }
  uint64_t expected = 0;
  size_t n = 0;
  for (const auto& chunk : qvData<qvDemodSample>::sameType(found->second)->chunks()) {
    for (const qvDemodSample& sample : chunk->samples) {
      expected += 100;
      if (sample.timestamp != expected) {
        return "sample " + std::to_string(n) + " of the burst has timestamp " + std::to_string(sample.timestamp) +
               ", not " + std::to_string(expected);
      }
      ++n;
    }
  }
  if (n != samples) {
    return std::to_string(n) + " samples arrived, not " + std::to_string(samples);
  }
  return {};
}

void reportRates(benchmark::State& state, size_t records, size_t samples) {
  const double total = double(state.iterations()) * double(records) * double(samples);
  state.counters["samples/s"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(double(state.iterations()) * double(records * recordBytes(samples))));
}

void BM_CoreServerPollFromLoopbackSender(benchmark::State& state) {
  const size_t samples = size_t(state.range(0));
  const size_t records = recordsPerBurst(samples);
  const std::vector<uint8_t> burst = demodStream(samples, records);
  InjectingProxy proxy(simulator().port());
  CoreServer server;
  server.createImpl("127.0.0.1", proxy.port(), 6);
  // Read now: the poll would ask for it while the burst is being written.
  server.getTimeBase(streamPath);
  // One burst before timing, as the plain reader's buffer is filled before
  // its loop: it brings the receive and gathering buffers into use and lets
  // the poll learn the stream's size.
  const auto burstArrives = [&](CoreNodeTree& tree) {
    proxy.inject(burst);
    const bool arrived = pollSamples(server, tree, records * samples);
    proxy.waitInjected();
    return arrived;
  };
  {
    CoreNodeTree tree;
    if (!burstArrives(tree)) {
      state.SkipWithError("the burst did not arrive");
      return;
    }
  }
  for (auto _ : state) {
    // A fresh tree per burst; freeing it stays in the timed part.
    CoreNodeTree tree;
    if (!burstArrives(tree)) {
      state.SkipWithError("the burst did not arrive");
      return;
    }
    state.PauseTiming();
    const std::string problem = burstProblem(tree, records * samples);
    state.ResumeTiming();
    if (!problem.empty()) {
      state.SkipWithError(problem.c_str());
      return;
    }
  }
  reportRates(state, records, samples);
}

void BM_PlainReaderFromLoopbackSender(benchmark::State& state) {
  const size_t samples = size_t(state.range(0));
  const size_t records = recordsPerBurst(samples);
  readFromLoopbackSender(state, demodStream(samples, records));
  reportRates(state, records, samples);
}

} // namespace

BENCHMARK(BM_CoreServerPollFromLoopbackSender)->Arg(65536)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReaderFromLoopbackSender)->Arg(65536)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
