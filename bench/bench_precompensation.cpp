// The precompensation advisor's forward and backward waves of 10^7 samples
// with every filter on (eight exponentials, high-pass, a bounce of 248
// samples, a FIR of non-zero taps); bench_precompensation_scipy.py runs
// scipy.signal.lfilter of the same models beside it (goal: at most 1x).

#include "CoreModule/PrecompensationAdvisor/PrecompFilterChain.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace vextro::impl;
using vextro::AdvisorColumn;
using vextro::copiedColumn;

constexpr size_t waveLength = 10000000;

// The settings as the advisor stores them; bench_precompensation_scipy.py
// realises the same ones.
PrecompSettings allFiltersOn() {
  PrecompSettings s;
  for (size_t n = 0; n < exponentialFilterCount; ++n) {
    const double tau = 2e-8 * std::ldexp(1.0, static_cast<int>(n));
    const double amplitude = 0.05 * (n % 2 == 0 ? 1.0 : -1.0) / static_cast<double>(n + 1);
    const ExponentialParameters realised =
        exponentialParameters(exponentialCoefficients(tau, amplitude, s.samplingFreq), s.samplingFreq);
    s.exponentials[n] = {true, realised.timeConstant, realised.amplitude};
  }
  s.highpassEnable = true;
  s.highpassTimeConstant = realisedHighpassTimeConstant(1e-4, s.samplingFreq);
  s.bounceEnable = true;
  s.bounceDelay = realisedBounceDelay(248.0 / s.samplingFreq, s.samplingFreq);
  s.bounceAmplitude = 0.3;
  s.firEnable = true;
  std::vector<double> fir(firCoefficientCount);
  for (size_t k = 0; k < fir.size(); ++k) {
    fir[k] = k == 0 ? 0.9 : 0.05 * std::pow(0.8, static_cast<double>(k)) * (k % 2 == 0 ? 1.0 : -1.0);
  }
  s.firCoefficients = sanitizedFirCoefficients(fir);
  return s;
}

std::vector<double> benchWave() {
  std::mt19937_64 engine(7);
  std::normal_distribution<double> normal;
  std::vector<double> x(waveLength);
  for (double& v : x) {
    v = normal(engine);
  }
  return x;
}

void BM_PrecompWave(benchmark::State& state, void (*stages)(const PrecompSettings&, AdvisorColumn&)) {
  const PrecompSettings settings = allFiltersOn();
  const std::vector<double> x = benchWave();
  for (auto _ : state) {
    AdvisorColumn y = copiedColumn(x);
    stages(settings, y);
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * waveLength));
}
// Medians of five runs: a run takes about a second, and a shared machine
// makes single runs vary by half.
BENCHMARK_CAPTURE(BM_PrecompWave, forward, applyForwardStages)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_PrecompWave, backward, applyModelStages)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
