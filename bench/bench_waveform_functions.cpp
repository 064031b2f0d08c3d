// sine, cosine, gauss, randomGauss and randomUniform of 10^7 samples each, made by the waveform
// generator into a fresh waveform table (so no call is answered by reuse).
// bench/bench_waveform_functions_numpy.py computes the same formulas with
// numpy and draws numpy.random normals and uniforms beside this program (goal: within
// 1.5x of numpy).

#include "DeviceConstants.hpp"
#include "Waveform/WaveformGenerator.hpp"
#include "Waveform/Wavetable.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vextro;

constexpr uint32_t waveBenchSamples = 10000000;

void runWaveBench(benchmark::State& state, const std::string& name, const std::vector<Value>& arguments) {
  const DeviceConstants constants = getDeviceConstants(DEVICE_TYPE_TALUMBO);
  for (auto _ : state) {
    auto table = std::make_shared<Wavetable>(&constants, 0, 0, "");
    WaveformGenerator generator(table, [](const std::string&) {});
    benchmark::DoNotOptimize(generator.call(name, arguments)->samples.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * waveBenchSamples);
}

void BM_Sine(benchmark::State& state) {
  runWaveBench(state, "sine", {Value(waveBenchSamples), Value(0.8), Value(0.3), Value(1000.0)});
}
BENCHMARK(BM_Sine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cosine(benchmark::State& state) {
  runWaveBench(state, "cosine", {Value(waveBenchSamples), Value(0.8), Value(0.3), Value(1000.0)});
}
BENCHMARK(BM_Cosine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Gauss(benchmark::State& state) {
  runWaveBench(state, "gauss", {Value(waveBenchSamples), Value(0.8), Value(5e6), Value(1e6)});
}
BENCHMARK(BM_Gauss)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RandomGauss(benchmark::State& state) {
  runWaveBench(state, "randomGauss", {Value(waveBenchSamples), Value(0.8), Value(0.0), Value(0.1)});
}
BENCHMARK(BM_RandomGauss)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RandomUniform(benchmark::State& state) {
  runWaveBench(state, "randomUniform", {Value(waveBenchSamples), Value(0.8)});
}
BENCHMARK(BM_RandomUniform)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
