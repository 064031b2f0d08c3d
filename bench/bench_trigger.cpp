// Samples per second through the edge trigger with its low-pass on: one
// million demodulator samples (a noisy 2 Hz sine at 1 kHz, 10 Hz bandwidth)
// in events of 65536 records. Beside it, a plain loop running the same
// biquad and crossing test over an array of doubles;
// bench_trigger_numpy.py runs scipy.signal.lfilter and a numpy crossing
// detector on the same data.

#include "CoreTrigger/AnalogTriggers.hpp"
#include "QVEvent.hpp"
#include "QVValueType.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace vextro;

constexpr size_t sampleCount = 1 << 20;
constexpr size_t recordsPerEvent = 65536;
constexpr uint64_t firstTimestamp = 1000000;
constexpr uint64_t ticksPerSample = 1000;
constexpr double timeBase = 1e-6;
constexpr double bandwidth = 10.0;
constexpr double level = 0.1;

// bench_trigger_numpy.py computes the same values.
double valueAt(uint64_t i) {
  const double noise = static_cast<double>((i * 2654435761u) % 1000) / 1000.0 - 0.5;
  return std::sin(2.0 * M_PI * 2.0 * static_cast<double>(i) * 1e-3) + 1.2 * noise;
}

std::vector<std::unique_ptr<QVEvent>> demodEvents() {
  std::vector<std::unique_ptr<QVEvent>> events;
  for (size_t first = 0; first < sampleCount; first += recordsPerEvent) {
    auto event = std::make_unique<QVEvent>();
    event->valueType = VT_DEMOD_SAMPLE;
    event->count = recordsPerEvent;
    event->value = event->data;
    event->length = recordsPerEvent * sizeof(qvDemodSample);
    for (size_t i = 0; i < recordsPerEvent; ++i) {
      qvDemodSample s;
      s.timestamp = firstTimestamp + (first + i) * ticksPerSample;
      s.x = valueAt(first + i);
      std::memcpy(event->data + i * sizeof(qvDemodSample), &s, sizeof(s));
    }
    events.push_back(std::move(event));
  }
  return events;
}

void BM_EdgeTriggerWithLowpass(benchmark::State& state) {
  const auto events = demodEvents();
  TriggerSettings settings;
  settings.type = TRIGGER_TYPE_EDGE;
  settings.level = level;
  settings.bandwidth = bandwidth;
  settings.endless = true;
  settings.updateThresholds();
  TriggerQueue queue;
  for (auto _ : state) {
    qvAnalogTrigger<qvDemodSample> trigger(timeBase, settings);
    queue.clear();
    for (const auto& event : events) {
      trigger.evaluate(*event, queue, 0, 0);
    }
    benchmark::DoNotOptimize(queue.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sampleCount));
  state.counters["triggers"] = static_cast<double>(queue.size());
}
BENCHMARK(BM_EdgeTriggerWithLowpass)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same filter (coefficients for o = 0.02) and rising crossings over a plain array.
void BM_PlainBiquadAndCrossings(benchmark::State& state) {
  std::vector<double> x(sampleCount);
  for (size_t i = 0; i < sampleCount; ++i) {
    x[i] = valueAt(i);
  }
  const double c = 1.0 / std::tan(M_PI * 0.02 / 2.0);
  const double e = 1.0 + M_SQRT2 * c + c * c;
  const double b0 = 1.0 / e, b1 = 2.0 / e, b2 = 1.0 / e;
  const double a1 = 2.0 * (1.0 - c * c) / e, a2 = (1.0 - M_SQRT2 * c + c * c) / e;
  std::vector<uint64_t> crossings;
  for (auto _ : state) {
    crossings.clear();
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < sampleCount; ++i) {
      const double y = b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      if (y1 - level <= 0.0 && y - level > 0.0) {
        crossings.push_back(firstTimestamp + i * ticksPerSample);
      }
      x2 = x1;
      x1 = x[i];
      y2 = y1;
      y1 = y;
    }
    benchmark::DoNotOptimize(crossings.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sampleCount));
  state.counters["triggers"] = static_cast<double>(crossings.size());
}
BENCHMARK(BM_PlainBiquadAndCrossings)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
