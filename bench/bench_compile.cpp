// Compiling a whole program that generates and plays N distinct 128-sample
// waveforms on Vosket, for N = 250 and 2000: parse, evaluation, waveform
// layout, load placement, optimisation and assembly (the compiler facade's
// work up to its checks of the target's limits; 2000 plays take about 12000
// program words, beyond the 8192 of the target, which the facade then
// refuses). Each run reports the time per waveform and, for 2000, its ratio
// to 250 in the same run (goal: within 1.5x), beside the plain alternative:
// the same waveforms computed from the formula and converted to device
// words in a loop.

#include "Assembler/AWGAssembler.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "Compiler/Compiler.hpp"
#include "DeviceConstants.hpp"
#include "Waveform/DeviceSample.hpp"
#include "Waveform/Wavetable.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int compileSamples = 128;

double compileWidth(int i) {
  return 4.0 + 0.01 * i;
}

std::string compileProgram(int waveforms) {
  std::string text;
  char line[64];
  for (int i = 0; i < waveforms; ++i) {
    std::snprintf(line, sizeof line, "playWave(gauss(%d, 64, %.2f));\n", compileSamples, compileWidth(i));
    text += line;
  }
  return text;
}

double& compileReference() {
  static double reference = 0;
  return reference;
}

void BM_CompileWaveforms(benchmark::State& state) {
  const int waveforms = static_cast<int>(state.range(0));
  const std::string source = compileProgram(waveforms);
  vextro::AWGCompilerConfig config;
  config.deviceType = vextro::DEVICE_TYPE_VOSKET;
  config.waveFormat = 1;
  config.baseAddress = 0x80000000;
  config.wideAddressing = true;
  const vextro::DeviceConstants constants = vextro::getDeviceConstants(config.deviceType);
  double seconds = 0;
  size_t words = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto wavetable = std::make_shared<vextro::Wavetable>(&constants, config.baseAddress, 0, std::string());
    vextro::Compiler compiler(config, &constants, wavetable);
    vextro::AWGAssembler assembler(constants);
    assembler.assemble(compiler.compile(source));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    seconds += elapsed.count();
    words = assembler.getProgram().size();
    if (!compiler.messages.empty()) {
      state.SkipWithError(compiler.messages.front().message.c_str());
      break;
    }
  }
  const double perWaveform = seconds / static_cast<double>(state.iterations()) / waveforms;
  if (waveforms == 250) {
    compileReference() = perWaveform;
  }
  state.counters["us_per_waveform"] = perWaveform * 1e6;
  state.counters["words"] = static_cast<double>(words);
  if (compileReference() > 0) {
    state.counters["vs_250"] = perWaveform / compileReference();
  }
}

// The plain alternative: the samples the image holds, straight from the
// formula.
void BM_PlainWaveforms(benchmark::State& state) {
  const int waveforms = static_cast<int>(state.range(0));
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::vector<uint16_t>> words(static_cast<size_t>(waveforms));
    for (int w = 0; w < waveforms; ++w) {
      const double width = compileWidth(w);
      std::vector<uint16_t>& out = words[static_cast<size_t>(w)];
      out.resize(compileSamples);
      for (int i = 0; i < compileSamples; ++i) {
        const double x = i - 64.0;
        out[static_cast<size_t>(i)] = vextro::toDeviceSample16(std::exp(-x * x / (2 * width * width)));
      }
    }
    benchmark::DoNotOptimize(words.data());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    seconds += elapsed.count();
  }
  state.counters["us_per_waveform"] = seconds / static_cast<double>(state.iterations()) / waveforms * 1e6;
}

} // namespace

BENCHMARK(BM_CompileWaveforms)->Arg(250)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWaveforms)->Arg(250)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
