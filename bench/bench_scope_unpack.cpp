// Scope sample unpacking in samples per second: 12-, 16- and 24-bit packed
// frame bytes into sample words, and a whole 12-bit shot through the frame
// tracker into scope records. bench/bench_scope_unpack_numpy.py unpacks the
// same bytes with numpy for comparison.

#include "ScopeEventRecord.hpp"
#include "ScopeFrameHeader.hpp"
#include "ScopeFramesTracker.hpp"
#include "ScopeSampleUnpack.hpp"

#include <benchmark/benchmark.h>
#include <boost/endian/conversion.hpp>

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace {

using namespace vextro;

// The byte pattern the numpy script uses too.
std::vector<uint8_t> patternBytes(size_t n) {
  // Takes bits 13 to 20 of the 64-bit product: b[0] is 0 and b[1] is 187. A change here must be
  // made in the numpy script too.
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) {
    b[i] = static_cast<uint8_t>((uint64_t(i) * 2654435761u) >> 13);
  }
  return b;
}

void unpackBenchmark(benchmark::State& state, ScopeSampleEncoding encoding) {
  const size_t samples = static_cast<size_t>(state.range(0));
  // Two 12-bit samples share three bytes, so an odd sample count would round down; 2^20 samples
  // take 1572864 bytes packed at 12 bits, 2097152 at 16 and 3145728 at 24.
  const size_t bytes = encoding == ScopeSampleEncoding::Packed12 ? samples * 3 / 2
                       : encoding == ScopeSampleEncoding::Word16 ? samples * 2
                                                                 : samples * 3;
  const std::vector<uint8_t> in = patternBytes(bytes);
  std::vector<uint8_t> out(samples * scopeSampleWidth(encoding));
  for (auto _ : state) {
    // Set anew for each pass, so no count carries over from the pass before.
    uint64_t skip = 0;
    benchmark::DoNotOptimize(
        unpackScopeSamples(encoding, in.data(), in.size(), samples, out.data(), samples, skip));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(samples));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_ScopeUnpack12(benchmark::State& state) {
  unpackBenchmark(state, ScopeSampleEncoding::Packed12);
}
void BM_ScopeUnpack16(benchmark::State& state) {
  unpackBenchmark(state, ScopeSampleEncoding::Word16);
}
void BM_ScopeUnpack24(benchmark::State& state) {
  unpackBenchmark(state, ScopeSampleEncoding::Packed24);
}
BENCHMARK(BM_ScopeUnpack12)->Arg(1 << 20);
BENCHMARK(BM_ScopeUnpack16)->Arg(1 << 20);
BENCHMARK(BM_ScopeUnpack24)->Arg(1 << 20);

// Appends the value's bytes in host order. Callers name T explicitly because it fixes the field
// width: a plain 35 would otherwise take four bytes rather than two.
template <typename T> void appendLittle(std::vector<uint8_t>& b, T v) {
  const size_t at = b.size();
  b.resize(at + sizeof v);
  std::memcpy(b.data() + at, &v, sizeof v);
}

// One 12-bit two-channel shot of 64 frames in 16 records, through the
// tracker into one scope record per iteration.
void BM_ScopeTrackerShot12(benchmark::State& state) {
  constexpr uint32_t frames = 64;
  constexpr uint32_t dwords = 6000; // 16000 samples per frame
  // 6000 * 8 / 3 = 16000; dwords must be a multiple of 3 for the division to be exact.
  const uint64_t spf = dwords * 8 / 3;
  const std::string path = "/dev8/scopes/0/wave";
  const std::vector<uint8_t> samples = patternBytes(dwords * 4);
  std::vector<std::vector<uint8_t>> records;
  for (uint32_t first = 0; first < frames; first += 4) {
    std::vector<uint8_t> p;
    appendLittle<uint16_t>(p, 35);
    appendLittle<uint32_t>(p, 4);
    // The path goes in with its length ahead of it and no terminating zero.
    appendLittle<uint16_t>(p, static_cast<uint16_t>(path.size()));
    p.insert(p.end(), path.begin(), path.end());
    appendLittle<uint16_t>(p, 1);
    appendLittle<double>(p, 60e6);
    // Size of one frame: the 52 bytes of fields appended in the loop below plus 24000 sample
    // bytes, 24052 in all. It must stay within 16 bits, and the 52 must follow any change to those
    // fields.
    appendLittle<uint16_t>(p, static_cast<uint16_t>(52 + dwords * 4));
    for (uint32_t n = first; n < first + 4; ++n) {
      // The two channels share the samples, so each gets 64 * 16000 / 2 = 512000.
      const uint32_t length = static_cast<uint32_t>(frames * spf / 2);
      appendLittle<uint32_t>(p, 7);
      // The frame count sits in the low bits and 0x3 starts at bit 24, giving 0x03000040.
      appendLittle<uint32_t>(p, frames | (0x3u << 24));
      appendLittle<uint32_t>(p, n);
      appendLittle<uint32_t>(p, 0);
      appendLittle<uint32_t>(p, 0);
      appendLittle<uint32_t>(p, length);
      appendLittle<float>(p, 1.0f);
      appendLittle<float>(p, 1.0f);
      appendLittle<int32_t>(p, static_cast<int32_t>(length - 1));
      appendLittle<uint32_t>(p, dwords);
      appendLittle<uint32_t>(p, 0);
      appendLittle<uint64_t>(p, length - 1);
      p.insert(p.end(), samples.begin(), samples.end());
    }
    records.push_back(std::move(p));
  }

  // Allocated once and reused, so its allocation stays out of the timing.
  auto event = std::make_unique<QVEvent>();
  auto clock = TimeTracker::create();
  for (auto _ : state) {
    // A new queue and tracker for each pass, so every shot starts without frames of the last one.
    // The queue is declared first and so outlives the tracker that is given it.
    SessionRawQueue_t queue;
    ScopeFramesTracker tracker(queue, clock, path, QV_API_LEVEL4);
    RecvQueueCursor cursor;
    cursor.update(queue);
    bool built = false;
    for (size_t i = 0; i < records.size(); ++i) {
      SessionRawSeqRD_t r;
      r.messageType = 15;
      // Points into records without a copy; records must not change while the loop runs.
      r.payload = records[i].data();
      r.payloadLength = static_cast<uint32_t>(records[i].size());
      r.sequence = i;
      r.flags = ScopeFramesTracker::heldFlag;
      queue.push_back(r);
      // Moved on before addRecord is called, so the cursor counts the record just queued: 1 after
      // the first.
      cursor.index = queue.size();
      if (tracker.addRecord(queue.back(), cursor) == ScopeFramesTracker::Deliver) {
        built = tracker.deliver(*event);
      }
    }
    // Without a delivered record the time would not measure a whole shot, so the run is marked as
    // failed; SkipWithError does not leave the loop itself, hence the break.
    if (!built) {
      state.SkipWithError("the shot produced no scope record");
      break;
    }
    benchmark::DoNotOptimize(event->data);
  }
  // Samples of both channels together: 64 * 16000 = 1024000 per pass.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frames * spf));
}
BENCHMARK(BM_ScopeTrackerShot12);

} // namespace

BENCHMARK_MAIN();
