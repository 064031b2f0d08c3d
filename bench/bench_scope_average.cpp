// The scope module's moving average of one shot: two channels of 2^20
// 16-bit samples, averaging weight 10, the trigger half a sample off the
// sample grid (linear shift), into a record that the shots keep replacing.
// bench_scope_average_numpy.py runs numpy's scaling, half-sample shift and
// blend on the same samples beside it; a plain scale-and-blend loop without
// the shift is timed here as well.

#include "CoreModule/ChunkNameGenerator.hpp"
#include "CoreModule/Scope/ScopeProcessor.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace vextro;

constexpr size_t sampleCount = size_t{1} << 20;
constexpr uint32_t channelCount = 2;

// The same samples as bench_scope_average_numpy.py.
int16_t sampleAt(size_t channel, size_t i) {
  return static_cast<int16_t>(std::lround(20000.0 * std::sin(static_cast<double>(i) * 1e-3 + channel)));
}

qvScopeWave shotHeader() {
  qvScopeWave w;
  w.timebase = 1.0 / 60e6;
  w.dt = 8.0 / 60e6;
  w.enabledchannels = channelCount;
  for (uint32_t k = 0; k < channelCount; ++k) {
    w.channelenable[k] = 1;
    w.channelscaling[k] = 1.0f / 32768.0f;
    w.channeloffset[k] = 0.0;
  }
  w.totalsamples = sampleCount;
  w.samplecount = sampleCount;
  w.totalsegments = 1;
  w.blockmarker = 1;
  w.firstsampletimestamp = 8000;
  w.triggertimestamp = 8004;
  w.timestamp = 8000 + 8 * sampleCount;
  return w;
}

void BM_ScopeMovingAverage(benchmark::State& state) {
  ScopeModuleValues values;
  values.averagerWeight = 10;
  values.lastReplace = true;
  auto node = std::make_shared<ScopeNode>(true);
  ChunkNameGenerator names;
  ScopeProcessorMovingAverage processor(values, node, TimeTracker::create(), names);
  const ScopeChunkPtr chunk = processor.beginSegment(shotHeader());
  qvScopeWave& segment = chunk->samples.back();
  segment.wave16.resize(channelCount * sampleCount);
  for (size_t k = 0; k < channelCount; ++k) {
    for (size_t i = 0; i < sampleCount; ++i) {
      segment.wave16[k * sampleCount + i] = sampleAt(k, i);
    }
  }
  segment.samplecount = sampleCount;
  processor.segmentComplete(chunk);
  for (auto _ : state) {
    processor.segmentComplete(chunk);
    benchmark::DoNotOptimize(node->chunks().back()->samples.back().waveFloat.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * channelCount * sampleCount));
}
BENCHMARK(BM_ScopeMovingAverage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainScaleAndBlend(benchmark::State& state) {
  std::vector<int16_t> samples(channelCount * sampleCount);
  for (size_t k = 0; k < channelCount; ++k) {
    for (size_t i = 0; i < sampleCount; ++i) {
      samples[k * sampleCount + i] = sampleAt(k, i);
    }
  }
  std::vector<float> average(samples.size(), 0.0f);
  std::vector<float> out(samples.size());
  const float f = 2.0f / 11.0f;
  for (auto _ : state) {
    for (size_t i = 0; i < samples.size(); ++i) {
      const float v = static_cast<float>(samples[i]) * (1.0f / 32768.0f);
      average[i] = v * f + average[i] * (1.0f - f);
      out[i] = average[i];
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * samples.size()));
}
BENCHMARK(BM_PlainScaleAndBlend)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
