// The numeric core of the data acquisition module: DataResampler filling a
// row of 10^6 columns by linear interpolation of jittered double samples
// (in a row kept from the trigger before, as the module takes them, also in
// a new row and in one row throughout) beside a plain interpolation loop
// over the same samples, and one FFT worker job with a real row of 2^10 ... 2^20 columns (Hann
// window, plan and window reused). bench_acquisition_numpy.py runs
// numpy.interp and numpy.fft.rfft(x * numpy.hanning(N)) on the same arrays
// beside them.

#include "CoreModule/DataAcquisition/DataResampler.hpp"
#include "CoreModule/DataAcquisition/FFTCalcImpl.hpp"
#include "CoreModule/DataAcquisition/TriggerRowPool.hpp"
#include "CoreNode/qvData.hpp"

#include "ChildExceptionSlot.hpp"
#include "JitteredSamples.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace vextro;
using namespace vextro::bench;

// bench_acquisition_numpy.py runs the resampler cases in short slices that
// take turns with numpy's, so they keep the default minimum time.
constexpr size_t resampleColumns = 1000000;

std::shared_ptr<qvData<CoreDouble>> jitteredNode() {
  // Enough samples for every column to have both neighbours.
  const size_t count = resampleColumns * gridStep / spacing + 2;
  auto node = std::make_shared<qvData<CoreDouble>>(true);
  node->grow(1);
  auto& chunk = *node->lastDataChunk();
  chunk.samples.resize(count);
  for (uint64_t i = 0; i < count; ++i) {
    chunk.samples[i] = CoreDouble{jitteredTimestamp(i), valueAt(i)};
  }
  chunk.last_timestamp = chunk.samples.back().timestamp;
  return node;
}

// One trigger per processing cycle, its row taken from and given back to the
// module's pool as the module does.
void BM_DataResamplerLinear(benchmark::State& state) {
  const auto node = jitteredNode();
  const std::vector<uint64_t> signals{0};
  TriggerRowPool pool;
  for (auto _ : state) {
    pool.startCycle();
    TriggerMetaData job;
    auto& row = job.nodes["/dev8/demods/0/sample"];
    row = pool.take(1, resampleColumns);
    double frequency = 0.0;
    DataResampler resampler(*row, signals, gridStart, gridStep, resampleColumns, 2, frequency, false);
    node->accept(resampler);
    benchmark::DoNotOptimize(row->values[0].data());
    pool.recycle(job);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * resampleColumns));
}
BENCHMARK(BM_DataResamplerLinear)->Unit(benchmark::kMillisecond)->UseRealTime();

// A new row per trigger, as the module's first trigger gets it.
void BM_DataResamplerNewRow(benchmark::State& state) {
  const auto node = jitteredNode();
  const std::vector<uint64_t> signals{0};
  for (auto _ : state) {
    NodeTrigMetaData row(1, resampleColumns);
    double frequency = 0.0;
    DataResampler resampler(row, signals, gridStart, gridStep, resampleColumns, 2, frequency, false);
    node->accept(resampler);
    benchmark::DoNotOptimize(row.values[0].data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * resampleColumns));
}
BENCHMARK(BM_DataResamplerNewRow)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same into one row throughout: the walk alone.
void BM_DataResamplerReusedRow(benchmark::State& state) {
  const auto node = jitteredNode();
  const std::vector<uint64_t> signals{0};
  NodeTrigMetaData row(1, resampleColumns);
  for (auto _ : state) {
    double frequency = 0.0;
    DataResampler resampler(row, signals, gridStart, gridStep, resampleColumns, 2, frequency, false);
    node->accept(resampler);
    benchmark::DoNotOptimize(row.values[0].data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * resampleColumns));
}
BENCHMARK(BM_DataResamplerReusedRow)->Unit(benchmark::kMillisecond)->UseRealTime();

// The least a resampler can do on these samples: one cursor, no gap or
// mean checks, one new output column per call as numpy.interp makes it.
void BM_PlainInterpolationLoop(benchmark::State& state) {
  const auto node = jitteredNode();
  const auto& samples = node->lastDataChunk()->samples;
  for (auto _ : state) {
    std::vector<double> values(resampleColumns);
    size_t left = 0;
    for (size_t column = 0; column < resampleColumns; ++column) {
      const tickType t = gridStart + column * gridStep;
      while (samples[left + 1].timestamp <= t) {
        ++left;
      }
      const CoreDouble& l = samples[left];
      const CoreDouble& r = samples[left + 1];
      const double fraction = static_cast<double>(static_cast<int64_t>(t - l.timestamp)) /
                              static_cast<double>(static_cast<int64_t>(r.timestamp - l.timestamp));
      values[column] = l.value + (r.value - l.value) * fraction;
    }
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * resampleColumns));
}
BENCHMARK(BM_PlainInterpolationLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// x[i] = cos(0.37 i) + 0.5 sin(0.011 i); bench_acquisition_numpy.py computes the same.
std::vector<double> fftRow(size_t n) {
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i);
    x[i] = std::cos(0.37 * t) + 0.5 * std::sin(0.011 * t);
  }
  return x;
}

void BM_FFTWorkerJob(benchmark::State& state) {
  const size_t n = size_t{1} << state.range(0);
  ChildExceptionSlot slot;
  auto queues = std::make_shared<MetaDataQueues>();
  impl::FFTCalcImpl worker(&slot, queues);
  auto job = std::make_shared<TriggerMetaData>();
  auto row = std::make_shared<NodeTrigMetaData>(1, n);
  row->values[0] = fftRow(n);
  FFTMetaData request;
  request.window = 1;
  row->signals["x"] = request;
  job->nodes["/dev8/demods/0/sample"] = row;
  for (auto _ : state) {
    queues->pushInput(job);
    worker.run();
    benchmark::DoNotOptimize(queues->popOutput());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_FFTWorkerJob)->DenseRange(10, 20, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
