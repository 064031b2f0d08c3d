// Appending full 4 MiB demodulator events (65536 samples 100 ticks apart)
// with the poll flags DETECT|FILL, beside a plain copy of the same bytes.
// The append is timed alone; resetting the chunk between iterations is not.

#include "CoreNode/CoreNodeFactory.hpp"
#include "CoreNode/qvData.hpp"
#include "QVEvent.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace vextro;

constexpr size_t samplesPerEvent = QVEvent::maxDataSize / sizeof(qvDemodSample);
constexpr tickType spacing = 100;
constexpr tickType firstTimestamp = 1000000;

std::unique_ptr<QVEvent> demodEvent() {
  auto event = std::make_unique<QVEvent>();
  event->valueType = VT_DEMOD_SAMPLE;
  event->count = static_cast<uint32_t>(samplesPerEvent);
  std::strcpy(event->path, "/dev1/demods/0/sample");
  event->value = event->data;
  event->length = samplesPerEvent * sizeof(qvDemodSample);
  for (size_t i = 0; i < samplesPerEvent; ++i) {
    qvDemodSample sample;
    sample.timestamp = firstTimestamp + i * spacing;
    sample.x = static_cast<double>(i);
    sample.y = -sample.x;
    sample.frequency = 1e3;
    sample.phase = 0.5;
    sample.dio = 0;
    sample.trigger = 0;
    sample.auxin0 = 0.0;
    sample.auxin1 = 0.0;
    std::memcpy(event->data + i * sizeof(sample), &sample, sizeof(sample));
  }
  return event;
}

std::shared_ptr<qvData<qvDemodSample>> demodNode(const QVEvent& event) {
  auto node = std::dynamic_pointer_cast<qvData<qvDemodSample>>(createNodeWithChunk(event, QV_API_LEVEL6));
  node->setLossDetection(true);
  node->setFillHoles(true);
  node->lastDataChunk()->samples.reserve(samplesPerEvent + 1);
  return node;
}

// One sample right before the event, so every append checks the boundary
// and the span as in a running poll.
void keepOneSampleBefore(qvDataChunk<qvDemodSample>& chunk) {
  chunk.samples.resize(1);
  chunk.samples[0].timestamp = firstTimestamp - spacing;
  chunk.last_timestamp = firstTimestamp - spacing;
}

void timedAppends(benchmark::State& state, qvData<qvDemodSample>& node, const QVEvent& event) {
  auto& chunk = *node.lastDataChunk();
  for (auto _ : state) {
    keepOneSampleBefore(chunk);
    const auto start = std::chrono::steady_clock::now();
    node.appendData(event);
    const auto stop = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    benchmark::DoNotOptimize(chunk.samples.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * event.length));
}

void BM_AppendDemodDetectFill(benchmark::State& state) {
  const auto event = demodEvent();
  auto node = demodNode(*event);
  timedAppends(state, *node, *event);
}
BENCHMARK(BM_AppendDemodDetectFill)->UseManualTime()->Unit(benchmark::kMicrosecond);

// After a hole every append of the chunk runs through the filling path.
void BM_AppendDemodDetectFillAfterLoss(benchmark::State& state) {
  const auto event = demodEvent();
  auto node = demodNode(*event);
  auto& chunk = *node->lastDataChunk();
  chunk.min_delta = spacing;
  chunk.data_loss = true;
  timedAppends(state, *node, *event);
}
BENCHMARK(BM_AppendDemodDetectFillAfterLoss)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_MemcpyEvent(benchmark::State& state) {
  const auto event = demodEvent();
  std::vector<uint8_t> target(event->length, 1);
  for (auto _ : state) {
    std::memcpy(target.data(), event->data, event->length);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * event->length));
}
BENCHMARK(BM_MemcpyEvent)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
