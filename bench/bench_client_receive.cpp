// Receive throughput of the client's receive path (session, receive state
// engine, release of consumed records), beside a plain socket reader that
// reads the same bytes with recv() into one 1 MiB buffer.
//
// Records are demodulator-sample data records: 1 sample per record (105
// bytes on the wire) or 65536 samples (4 MiB of samples). Two sources:
//   - FromSimulator: the data-server simulator streams bursts of samples to
//     a subscribed session (python3 -m qvsim, started by this program);
//   - FromLoopbackSender: a thread of this program writes the same record
//     bytes as fast as the socket takes them, which shows the receive path's
//     own ceiling.
//
//   build-<name>/bench/bench_client_receive [--benchmark_filter=...]

#include "ConnectionStateImpl.hpp"
#include "MessageCatalogue.hpp"
#include "Proto_CorvaneSession/BlockFormat.hpp"
#include "Session_Corvane/IOSessionRaw.hpp"
#include "SimulatorProcess.hpp"

#include "BenchLoopback.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/endian/conversion.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vextro;
using namespace vextro::bench;
using Clock = std::chrono::steady_clock;

const std::string streamPath = "/dev8/demods/0/sample";
constexpr size_t demodSampleBytes = 64;
constexpr uint16_t demodValueType = 3;
/// Bytes per benchmark iteration, about.
constexpr size_t burstBytes = 32u << 20;
constexpr auto stallLimit = std::chrono::seconds(10);
/// Untimed bursts before each simulator measurement: the simulator's first
/// bursts are slow (interpreter and numpy warm-up) and would be charged to
/// whichever reader came first.
constexpr int warmUpRounds = 2;

size_t recordBytes(size_t samples) {
  return blockHeaderSize + 8 + streamPath.size() + samples * demodSampleBytes;
}

size_t recordsPerBurst(size_t samples) {
  return std::max<size_t>(1, burstBytes / recordBytes(samples) / (samples == 1 ? 16 : 1));
}

// The simulator streams bursts on request and nothing at the stream's own pace.
class Simulator : public testing::SimulatorProcess {
public:
  void configureStream(size_t samples) {
    call("stream_config", {{"path", streamPath}, {"rate", 1e-3}, {"max_record_samples", samples}});
  }
  void burst(size_t samples) { call("burst", {{"path", streamPath}, {"n", samples}}); }
};

Simulator& simulator() {
  static Simulator instance;
  return instance;
}

/// Takes every streamed data record the engine has received; returns the
/// number taken.
size_t consumeStreamed(RequestEngine& engine) {
  size_t taken = 0;
  RecvQueueCursor& cursor = engine.pollCursor();
  SessionRawQueue_t& queue = engine.receiveQueue();
  cursor.update(queue);
  for (; cursor.index < queue.size(); ++cursor.index) {
    SessionRawSeqRD_t& record = queue[cursor.index];
    if (!record.isConsumed() && record.messageType == MSG_DATA && record.replyTag == 0) {
      record.markConsumed();
      ++taken;
    }
  }
  return taken;
}

/// Pumps the engine until `records` streamed records came; pauses (up to
/// 1 ms) only when a pump brought no bytes, as the connection's waits do.
bool receiveRecords(RequestEngine& engine, size_t records) {
  size_t got = 0;
  auto progress = Clock::now();
  while (got < records) {
    const size_t bytes = engine.pump();
    got += consumeStreamed(engine);
    if (bytes > 0) {
      progress = Clock::now();
    } else if (Clock::now() - progress > stallLimit) {
      return false;
    } else {
      engine.session().waitForData(std::chrono::milliseconds(1));
    }
  }
  return true;
}

void reportRates(benchmark::State& state, size_t records, size_t samples) {
  const double total = double(state.iterations()) * double(records);
  state.counters["records/s"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(total * double(recordBytes(samples))));
}

void BM_EngineFromSimulator(benchmark::State& state) {
  const size_t samples = size_t(state.range(0));
  const size_t records = recordsPerBurst(samples);
  Simulator& sim = simulator();
  sim.configureStream(samples);
  ConnectionStateImpl connection;
  connection.connect("127.0.0.1", sim.port(), QV_API_LEVEL6);
  RequestEngine& engine = connection.engine();
  engine.clearMessage();
  encodePathRequest(engine.message(), streamPath);
  const uint16_t tag = engine.sendRequest(MSG_SUBSCRIBE, streamPath);
  if (engine.pollAndWaitForMsgRef(tag).messageType != MSG_SUBSCRIBE_REPLY) {
    state.SkipWithError("subscription refused");
    return;
  }
  const auto round = [&] {
    sim.burst(records * samples);
    return receiveRecords(engine, records);
  };
  for (int i = 0; i < warmUpRounds; ++i) {
    if (!round()) {
      state.SkipWithError("the simulator stopped sending");
      return;
    }
  }
  for (auto _ : state) {
    if (!round()) {
      state.SkipWithError("the simulator stopped sending");
      return;
    }
  }
  reportRates(state, records, samples);
}

void BM_PlainReaderFromSimulator(benchmark::State& state) {
  const size_t samples = size_t(state.range(0));
  const size_t records = recordsPerBurst(samples);
  Simulator& sim = simulator();
  sim.configureStream(samples);
  const int fd = connectLoopback(sim.port());
  readLine(fd);
  const std::string answer = "proto bin v4 r70000\n";
  sendAll(fd, answer.data(), answer.size());
  std::vector<uint8_t> buffer(1 << 20);
  receiveBytes(fd, buffer, blockHeaderSize);
  std::vector<uint8_t> subscribe(blockHeaderSize);
  std::vector<uint8_t> path;
  appendStringToMessage(path, streamPath);
  encodeBlockHeader(subscribe.data(), MSG_SUBSCRIBE, 1, static_cast<uint32_t>(path.size()));
  subscribe.insert(subscribe.end(), path.begin(), path.end());
  sendAll(fd, subscribe.data(), subscribe.size());
  uint8_t header[blockHeaderSize];
  if (::recv(fd, header, sizeof header, MSG_WAITALL) != ssize_t(sizeof header)) {
    state.SkipWithError("no subscription reply");
    return;
  }
  receiveBytes(fd, buffer, decodeBlockHeader(header).blockLength - blockHeaderSize);
  const auto round = [&] {
    sim.burst(records * samples);
    receiveBytes(fd, buffer, records * recordBytes(samples));
  };
  for (int i = 0; i < warmUpRounds; ++i) {
    round();
  }
  for (auto _ : state) {
    round();
  }
  reportRates(state, records, samples);
  ::close(fd);
}

/// The bytes of `records` data records of `samples` demodulator samples.
std::vector<uint8_t> recordStream(size_t samples, size_t records) {
  std::vector<uint8_t> record(recordBytes(samples), 0x5A);
  encodeBlockHeader(record.data(), MSG_DATA, 0, static_cast<uint32_t>(record.size() - blockHeaderSize));
  boost::endian::store_little_u16(record.data() + 12, demodValueType);
  boost::endian::store_little_u32(record.data() + 14, static_cast<uint32_t>(samples));
  boost::endian::store_little_u16(record.data() + 18, static_cast<uint16_t>(streamPath.size()));
  std::memcpy(record.data() + 20, streamPath.data(), streamPath.size());
  std::vector<uint8_t> stream;
  stream.reserve(record.size() * records);
  for (size_t i = 0; i < records; ++i) {
    stream.insert(stream.end(), record.begin(), record.end());
  }
  return stream;
}

void BM_EngineFromLoopbackSender(benchmark::State& state) {
  const size_t samples = size_t(state.range(0));
  const size_t records = recordsPerBurst(samples);
  LoopbackSender sender(recordStream(samples, records));
  IOSessionRaw session(
      boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), sender.port()));
  sender.accept();
  SessionRawQueue_t queue;
  RecvQueueCursor cursor;
  for (auto _ : state) {
    sender.send();
    size_t got = 0;
    while (got < records) {
      const size_t bytes = session.read(queue);
      cursor.update(queue);
      for (; cursor.index < queue.size(); ++cursor.index) {
        queue[cursor.index].markConsumed();
        ++got;
      }
      if (bytes == 0) {
        session.waitForData(std::chrono::milliseconds(1));
      }
    }
    sender.join();
  }
  reportRates(state, records, samples);
}

void BM_PlainReaderFromLoopbackSender(benchmark::State& state) {
  const size_t samples = size_t(state.range(0));
  const size_t records = recordsPerBurst(samples);
  readFromLoopbackSender(state, recordStream(samples, records));
  reportRates(state, records, samples);
}

} // namespace

BENCHMARK(BM_EngineFromSimulator)->Arg(1)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReaderFromSimulator)->Arg(1)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineFromLoopbackSender)->Arg(1)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReaderFromLoopbackSender)->Arg(1)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
