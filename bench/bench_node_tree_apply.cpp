// Waveform placement and the rewrite into instructions (NodeTree::place plus
// NodeTree::apply) for generated programs of 1k to 8k plays: a cached
// program on Talumbo whose 24 waveforms do not all fit into waveform
// memory (loads stay at their plays and are hoisted), and a resident one on
// Vosket. The program has plays, loops and branches in blocks of 8 plays.
// Each run reports the time per play and its ratio to the 1k program of
// the same variant in the same run (goal: 8k within 2x of 1k), beside a
// plain copy of an instruction list of the same size, the least the
// rewrite does.

#include "CodeGen/NodeTree.hpp"
#include "PlacementTestSupport.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

namespace {

constexpr int applyWaveCount = 24;
constexpr int applyPlaysPerBlock = 8;

std::string applyProgram(int plays) {
  std::string text;
  int next = 0;
  const auto wave = [&next]() { return "w" + std::to_string(next++ % applyWaveCount); };
  for (int block = 0; block < plays / applyPlaysPerBlock; ++block) {
    text += "play " + wave() + "; play " + wave() + "; loop { play " + wave() + "; play " + wave() +
            " }; branch { play " + wave() + " | play " + wave() + " }; play " + wave() + "; play " + wave() +
            "; ";
  }
  return text;
}

// Per variant the seconds per play of the 1k program.
std::map<std::string, double>& applyReference() {
  static std::map<std::string, double> reference;
  return reference;
}

void BM_PlaceAndApply(benchmark::State& state, vextro::DeviceType deviceType, bool resident,
                      const std::string& variant) {
  const int plays = static_cast<int>(state.range(0));
  const std::string text = applyProgram(plays);
  double seconds = 0;
  size_t entries = 0;
  for (auto _ : state) {
    vextro::testing::PlacementSetup setup(deviceType);
    setup.config.wideAddressing = resident;
    for (int i = 0; i < applyWaveCount; ++i) {
      setup.wave("w" + std::to_string(i), 1, 0x2000)->address = static_cast<uint32_t>(i) * 0x4000;
    }
    vextro::NodeTree& tree = setup.build(text);
    vextro::AsmList list{setup.rootEntry};
    list.insert(list.end(), setup.program->entries.begin(), setup.program->entries.end());
    const auto start = std::chrono::steady_clock::now();
    tree.place();
    const vextro::AsmList result = tree.apply(list);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    seconds += elapsed.count();
    entries = result.size();
    benchmark::DoNotOptimize(result.data());
  }
  const double perPlay = seconds / static_cast<double>(state.iterations()) / plays;
  if (plays == 1024) {
    applyReference()[variant] = perPlay;
  }
  state.counters["us_per_play"] = perPlay * 1e6;
  state.counters["entries"] = static_cast<double>(entries);
  const auto reference = applyReference().find(variant);
  if (reference != applyReference().end()) {
    state.counters["vs_1k"] = perPlay / reference->second;
  }
}

// The plain alternative: copying an instruction list as long as the
// rewritten one of the cached program.
void BM_CopyList(benchmark::State& state) {
  const int plays = static_cast<int>(state.range(0));
  vextro::testing::PlacementSetup setup;
  for (int i = 0; i < applyWaveCount; ++i) {
    setup.wave("w" + std::to_string(i), 1, 0x2000);
  }
  vextro::NodeTree& tree = setup.build(applyProgram(plays));
  vextro::AsmList program{setup.rootEntry};
  program.insert(program.end(), setup.program->entries.begin(), setup.program->entries.end());
  tree.place();
  const vextro::AsmList list = tree.apply(program);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    vextro::AsmList copy = list;
    benchmark::DoNotOptimize(copy.data());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    seconds += elapsed.count();
  }
  state.counters["us_per_play"] = seconds / static_cast<double>(state.iterations()) / plays * 1e6;
  state.counters["entries"] = static_cast<double>(list.size());
}

} // namespace

BENCHMARK_CAPTURE(BM_PlaceAndApply, cached, vextro::DEVICE_TYPE_TALUMBO, false, "cached")
    ->RangeMultiplier(2)
    ->Range(1024, 8192)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlaceAndApply, resident, vextro::DEVICE_TYPE_VOSKET, true, "resident")
    ->RangeMultiplier(2)
    ->Range(1024, 8192)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyList)->RangeMultiplier(2)->Range(1024, 8192)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
