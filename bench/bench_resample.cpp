// Grid resampling of ten million double samples: linear interpolation of
// jittered samples onto about as many columns (bench_resample_numpy.py runs
// numpy.interp on the same data), and the fast path of samples that already
// lie on the column times beside a memcpy of the same bytes. The grid chunk
// is reused, so only the resampling itself is timed.

#include "CoreNode/ChunkMetaData.hpp"
#include "CoreNode/qvData.hpp"

#include "JitteredSamples.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace vextro;
using namespace vextro::bench;

constexpr size_t sampleCount = 10000000;

std::shared_ptr<qvData<CoreDouble>> bufferNode(bool onGrid) {
  auto node = std::make_shared<qvData<CoreDouble>>(true);
  node->grow(1);
  auto& chunk = *node->lastDataChunk();
  chunk.samples.resize(sampleCount);
  for (uint64_t i = 0; i < sampleCount; ++i) {
    chunk.samples[i] = CoreDouble{onGrid ? gridStart + i * gridStep : jitteredTimestamp(i), valueAt(i)};
  }
  chunk.min_delta = onGrid ? gridStep : spacing;
  chunk.last_timestamp = chunk.samples.back().timestamp;
  return node;
}

// Columns that all lie inside the jittered data.
size_t linearColumns() {
  return (jitteredTimestamp(sampleCount - 1) - gridStart) / gridStep - 1;
}

void resampleRepeatedly(benchmark::State& state, const qvData<CoreDouble>& source, size_t cols,
                        uint32_t mode) {
  qvData<CoreDouble> grid(true);
  ChunkMetaData meta;
  grid.createDataChunkResampled(&source, meta, gridStart, gridStep, 0, cols, mode, 0, true, 0, 1, 0);
  for (auto _ : state) {
    grid.createDataChunkResampled(&source, meta, gridStart, gridStep, 0, cols, mode, 0, false, 0, 1, 0);
    benchmark::DoNotOptimize(grid.lastDataChunk()->samples.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sampleCount));
  state.counters["columns"] = static_cast<double>(cols);
}

void BM_ResampleLinear(benchmark::State& state) {
  const auto source = bufferNode(false);
  resampleRepeatedly(state, *source, linearColumns(), 2);
}
BENCHMARK(BM_ResampleLinear)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResampleFastPath(benchmark::State& state) {
  const auto source = bufferNode(true);
  resampleRepeatedly(state, *source, sampleCount, 2);
}
BENCHMARK(BM_ResampleFastPath)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpySameBytes(benchmark::State& state) {
  const auto source = bufferNode(true);
  std::vector<CoreDouble> target(sampleCount);
  const auto& samples = source->lastDataChunk()->samples;
  for (auto _ : state) {
    std::memcpy(target.data(), samples.data(), sampleCount * sizeof(CoreDouble));
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sampleCount));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
