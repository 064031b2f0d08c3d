// The sweeper's work per point of a sweep of 10^3, 10^4 and 10^5 points with
// phase unwrapping on: the point's statistics over a 10-sample demodulator
// event, the point written into the result wave (every column, the phase
// column unwrapped) and the statistics reset. The cost per point must not
// grow with the point count. Beside it, the same statistics taken in a plain
// loop into ready columns with an incremental unwrap. Then the phase column
// alone, unwrapped point by point in sequential and binary order, beside the
// plain way of walking the whole column after every point, and one walk over
// the finished column as the floor.

#include "CoreModule/ChunkNameGenerator.hpp"
#include "CoreModule/Sweeper/PhaseColumnUnwrap.hpp"
#include "CoreModule/Sweeper/SweepPointPlan.hpp"
#include "CoreModule/Sweeper/SweepResults.hpp"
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

constexpr size_t samplesPerPoint = 10;
/// Distinct events, so the phase turns from point to point and wraps.
constexpr size_t eventKinds = 16;

qvDemodSample sampleAt(size_t point, size_t i) {
  const double theta = 2.0 * static_cast<double>(point) + 0.01 * static_cast<double>(i);
  qvDemodSample s;
  s.timestamp = 1000 + i;
  s.x = std::cos(theta);
  s.y = std::sin(theta);
  s.frequency = 1e5;
  s.phase = 0.0;
  s.auxin0 = 0.1 * static_cast<double>(i);
  s.auxin1 = -0.1 * static_cast<double>(i);
  return s;
}

std::vector<std::unique_ptr<QVEvent>> demodEvents() {
  std::vector<std::unique_ptr<QVEvent>> events;
  for (size_t k = 0; k < eventKinds; ++k) {
    auto event = std::make_unique<QVEvent>();
    event->valueType = VT_DEMOD_SAMPLE;
    event->count = samplesPerPoint;
    event->value = event->data;
    event->length = samplesPerPoint * sizeof(qvDemodSample);
    for (size_t i = 0; i < samplesPerPoint; ++i) {
      const qvDemodSample s = sampleAt(k, i);
      std::memcpy(event->data + i * sizeof(s), &s, sizeof(s));
    }
    events.push_back(std::move(event));
  }
  return events;
}

benchmark::Counter perPoint(size_t points) {
  return benchmark::Counter(static_cast<double>(points),
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SweepPoints(benchmark::State& state) {
  const auto points = static_cast<size_t>(state.range(0));
  const auto events = demodEvents();
  SweepWaveSettings settings;
  settings.pointCount = points;
  settings.phaseUnwrap = true;
  settings.timeBase = 1.0 / 60e6;
  ChunkNameGenerator names;
  for (auto _ : state) {
    SweepResults results;
    EventStatistics<qvDemodSample> statistics(true, 8, 0, 0, true);
    for (size_t n = 0; n < points; ++n) {
      SweepPointValues values;
      values.nextTimestamp = 999;
      values.grid = static_cast<double>(n);
      statistics.update(*events[n % eventKinds], values.nextTimestamp, samplesPerPoint);
      results.writePoint("/dev8/demods/0/sample", VT_DEMOD_SAMPLE, n, statistics, values, settings, names);
      statistics.resetPoint();
    }
    benchmark::DoNotOptimize(results.history.size());
  }
  state.counters["s_per_point"] = perPoint(points);
}
BENCHMARK(BM_SweepPoints)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same per-point statistics (eight quantities, mean, stddev and mean
// square) into 24 ready columns, the phase unwrapped against the previous point.
void BM_PlainPointLoop(benchmark::State& state) {
  const auto points = static_cast<size_t>(state.range(0));
  std::vector<std::array<qvDemodSample, samplesPerPoint>> samples(eventKinds);
  for (size_t k = 0; k < eventKinds; ++k) {
    for (size_t i = 0; i < samplesPerPoint; ++i) {
      samples[k][i] = sampleAt(k, i);
    }
  }
  for (auto _ : state) {
    std::array<std::vector<double>, 24> columns;
    for (auto& column : columns) {
      column.assign(points, std::nan(""));
    }
    double previous = 0.0, offset = 0.0, samplePrevious = 0.0, sampleOffset = 0.0;
    for (size_t n = 0; n < points; ++n) {
      std::array<double, 8> mean{}, m2{}, squares{};
      size_t count = 0;
      for (const qvDemodSample& s : samples[n % eventKinds]) {
        const double a = std::atan2(s.y, s.x);
        sampleOffset += (a - samplePrevious < -M_PI ? 2 * M_PI : 0.0) - (a - samplePrevious > M_PI ? 2 * M_PI : 0.0);
        samplePrevious = a;
        const std::array<double, 8> q = {
            s.x, s.y, s.frequency, s.phase, std::sqrt(s.x * s.x + s.y * s.y), a + sampleOffset, s.auxin0, s.auxin1};
        ++count;
        for (size_t k = 0; k < 8; ++k) {
          const double d = q[k] - mean[k];
          mean[k] += d / static_cast<double>(count);
          m2[k] += d * (q[k] - mean[k]);
          squares[k] += q[k] * q[k];
        }
      }
      sampleOffset = 0.0;
      for (size_t k = 0; k < 8; ++k) {
        columns[3 * k][n] = mean[k];
        columns[3 * k + 1][n] = std::sqrt(m2[k] / static_cast<double>(count - 1));
        columns[3 * k + 2][n] = squares[k] / static_cast<double>(count);
      }
      const double raw = columns[15][n];
      offset += (raw - previous < -M_PI ? 2 * M_PI : 0.0) - (raw - previous > M_PI ? 2 * M_PI : 0.0);
      previous = raw;
      columns[15][n] = raw + offset;
    }
    benchmark::DoNotOptimize(columns[15].data());
  }
  state.counters["s_per_point"] = perPoint(points);
}
BENCHMARK(BM_PlainPointLoop)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The wrapped phase of a sweep that turns 20 times from its first point to
/// its last, as a resonance seen through a long cable might.
std::vector<double> turningPhase(size_t points) {
  std::vector<double> raw(points);
  for (size_t i = 0; i < points; ++i) {
    raw[i] = std::remainder(40.0 * M_PI * static_cast<double>(i) / static_cast<double>(points), 2.0 * M_PI);
  }
  return raw;
}

// Arguments: points, scan mode (0 sequential, 1 binary).
void BM_PhaseColumnUnwrap(benchmark::State& state) {
  const auto points = static_cast<size_t>(state.range(0));
  const std::vector<uint64_t> order = impl::buildSweepOrder(static_cast<uint64_t>(state.range(1)), points);
  const std::vector<double> raw = turningPhase(points);
  for (auto _ : state) {
    PhaseColumnUnwrap unwrap;
    unwrap.reset(points);
    std::vector<double> column(points, std::nan(""));
    for (uint64_t n : order) {
      column[n] = raw[n];
      unwrap.update(column, n);
    }
    benchmark::DoNotOptimize(column.data());
  }
  state.counters["s_per_point"] = perPoint(points);
}
BENCHMARK(BM_PhaseColumnUnwrap)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// One plain walk over the measured (not NaN) entries of `raw` into `column`.
void walkColumn(const std::vector<double>& raw, std::vector<double>& column) {
  double previous = 0.0, offset = 0.0;
  for (size_t i = 0; i < raw.size(); ++i) {
    const double r = raw[i];
    if (std::isnan(r)) {
      continue;
    }
    offset += (r - previous < -M_PI ? 2 * M_PI : 0.0) - (r - previous > M_PI ? 2 * M_PI : 0.0);
    previous = r;
    column[i] = r + offset;
  }
}

// The plain way to keep the column right after every point: walk all of it
// again (binary order; the walk costs the same in any order).
void BM_PlainPhaseWalkEveryPoint(benchmark::State& state) {
  const auto points = static_cast<size_t>(state.range(0));
  const std::vector<uint64_t> order = impl::buildSweepOrder(1, points);
  const std::vector<double> raw = turningPhase(points);
  for (auto _ : state) {
    std::vector<double> written(points, std::nan(""));
    std::vector<double> column(points, std::nan(""));
    for (uint64_t n : order) {
      written[n] = raw[n];
      walkColumn(written, column);
    }
    benchmark::DoNotOptimize(column.data());
  }
  state.counters["s_per_point"] = perPoint(points);
}
BENCHMARK(BM_PlainPhaseWalkEveryPoint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: one walk over the finished column.
void BM_PlainPhaseWalkOnce(benchmark::State& state) {
  const auto points = static_cast<size_t>(state.range(0));
  const std::vector<double> raw = turningPhase(points);
  for (auto _ : state) {
    std::vector<double> column(points);
    walkColumn(raw, column);
    benchmark::DoNotOptimize(column.data());
  }
  state.counters["s_per_point"] = perPoint(points);
}
BENCHMARK(BM_PlainPhaseWalkOnce)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
