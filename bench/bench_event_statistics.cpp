// Sweep point statistics over one 4 MiB demodulator event (65536 samples):
// EventStatistics::update with phase unwrapping on, taking every sample
// into the eight accumulators. Beside it, a plain two-pass mean, variance
// and mean square of the same eight quantities held as column arrays;
// bench_event_statistics_numpy.py runs numpy mean, std and var on them.

#include "CoreModule/Sweeper/EventStatistics.hpp"
#include "CoreNode/SampleRecords.hpp"
#include "QVEvent.hpp"
#include "QVValueType.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace vextro;

constexpr size_t sampleCount = QVEvent::maxDataSize / sizeof(qvDemodSample);

// bench_event_statistics_numpy.py computes the same values.
double noiseAt(uint64_t i) {
  return static_cast<double>((i * 2654435761u) % 1000) / 1000.0 - 0.5;
}

qvDemodSample sampleAt(uint64_t i) {
  const double theta = 0.01 * static_cast<double>(i);
  qvDemodSample s;
  s.timestamp = 1000 + i;
  s.x = std::cos(theta) + 0.1 * noiseAt(i);
  s.y = std::sin(theta) + 0.1 * noiseAt(i + 1);
  s.frequency = 1e5 + noiseAt(i + 2);
  s.phase = noiseAt(i + 3);
  s.auxin0 = noiseAt(i + 4);
  s.auxin1 = noiseAt(i + 5);
  return s;
}

std::unique_ptr<QVEvent> demodEvent() {
  auto event = std::make_unique<QVEvent>();
  event->valueType = VT_DEMOD_SAMPLE;
  event->count = sampleCount;
  event->value = event->data;
  event->length = sampleCount * sizeof(qvDemodSample);
  for (size_t i = 0; i < sampleCount; ++i) {
    const qvDemodSample s = sampleAt(i);
    std::memcpy(event->data + i * sizeof(s), &s, sizeof(s));
  }
  return event;
}

void BM_EventStatisticsUpdate(benchmark::State& state) {
  const auto event = demodEvent();
  EventStatistics<qvDemodSample> stats(true, 8, 0, 0, true);
  for (auto _ : state) {
    stats.resetPoint();
    benchmark::DoNotOptimize(stats.update(*event, 0, sampleCount + 1));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sampleCount));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * event->length));
  state.counters["phasemean"] = stats.statistics[5].mean;
}
BENCHMARK(BM_EventStatisticsUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

// The eight quantities as ready columns (r and the unwrapped phase computed
// beforehand), each reduced in two passes.
void BM_PlainTwoPassOverColumns(benchmark::State& state) {
  std::array<std::vector<double>, 8> columns;
  double offset = 0.0, previous = 0.0;
  for (size_t i = 0; i < sampleCount; ++i) {
    const qvDemodSample s = sampleAt(i);
    const double a = std::atan2(s.y, s.x);
    offset += (a - previous < -M_PI ? 2 * M_PI : 0.0) - (a - previous > M_PI ? 2 * M_PI : 0.0);
    previous = a;
    const std::array<double, 8> q = {
        s.x, s.y, s.frequency, s.phase, std::sqrt(s.x * s.x + s.y * s.y), a + offset, s.auxin0, s.auxin1};
    for (size_t k = 0; k < 8; ++k) {
      columns[k].push_back(q[k]);
    }
  }
  std::array<double, 24> results{};
  const double n = static_cast<double>(sampleCount);
  for (auto _ : state) {
    for (size_t k = 0; k < 8; ++k) {
      double sum = 0.0, squares = 0.0;
      for (const double v : columns[k]) {
        sum += v;
        squares += v * v;
      }
      const double mean = sum / n;
      double deviations = 0.0;
      for (const double v : columns[k]) {
        deviations += (v - mean) * (v - mean);
      }
      results[3 * k] = mean;
      results[3 * k + 1] = std::sqrt(deviations / (n - 1));
      results[3 * k + 2] = squares / n;
    }
    benchmark::DoNotOptimize(results.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sampleCount));
  state.counters["phasemean"] = results[15];
}
BENCHMARK(BM_PlainTwoPassOverColumns)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
