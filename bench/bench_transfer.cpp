// Moving chunks between nodes costs the same whatever the chunks hold;
// copying them, for contrast, grows with the number of samples.

#include "CoreNode/qvData.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using vextro::CoreDouble;
using Node = vextro::qvData<CoreDouble>;

std::shared_ptr<Node> nodeWithSamples(size_t samples) {
  auto node = std::make_shared<Node>(true);
  node->resize(1);
  auto& chunk = node->lastDataChunk()->samples;
  chunk.resize(samples);
  for (size_t i = 0; i < samples; ++i) {
    chunk[i] = {i, static_cast<double>(i)};
  }
  return node;
}

// One chunk travels there and back per iteration.
void BM_TransferChunk(benchmark::State& state) {
  auto a = nodeWithSamples(static_cast<size_t>(state.range(0)));
  auto b = std::make_shared<Node>(true);
  for (auto _ : state) {
    a->transfer(b, 1);
    b->transfer(a, 1);
  }
  state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_TransferChunk)->Arg(1000)->Arg(10000000);

// Content of the oldest chunk into the newest chunk of another node.
void BM_MoveFirstChunkData(benchmark::State& state) {
  auto a = nodeWithSamples(static_cast<size_t>(state.range(0)));
  auto b = nodeWithSamples(0);
  for (auto _ : state) {
    a->grow(1);
    a->moveFirstChunkData(b);
    b->grow(1);
    b->moveFirstChunkData(a);
    a->resize(1);
  }
}
BENCHMARK(BM_MoveFirstChunkData)->Arg(1000)->Arg(10000000);

void BM_CopyChunk(benchmark::State& state) {
  auto a = nodeWithSamples(static_cast<size_t>(state.range(0)));
  auto b = std::make_shared<Node>(true);
  for (auto _ : state) {
    a->copyTo(b, 1);
    state.PauseTiming();
    b->resize(0);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CopyChunk)->Arg(1000)->Arg(10000000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
