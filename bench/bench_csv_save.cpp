// Ten million demodulator samples saved as a CSV result directory (ten data
// files of 2^20 lines, structure.xml), beside the same rows printed with
// snprintf into one file; bench_csv_save_numpy.py runs numpy.savetxt on the
// same columns. Files go to a fresh directory below the system's temporary
// directory, removed after each run.

#include "CSVInterface/CSVInterface.hpp"
#include "CoreNode/qvData.hpp"

#include <benchmark/benchmark.h>
#include <boost/filesystem/operations.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace vextro;
namespace fs = boost::filesystem;

constexpr size_t sampleCount = 10000000;

// bench_csv_save_numpy.py computes the same columns.
qvDemodSample sampleAt(uint64_t i) {
  const double t = static_cast<double>(i) * 1e-3;
  qvDemodSample s;
  s.timestamp = 1000000 + 100 * i;
  s.x = std::sin(t);
  s.y = std::cos(t);
  s.frequency = 1e6 + t;
  s.phase = std::fmod(t, 6.283185307179586);
  s.dio = static_cast<uint32_t>(i & 0xFF);
  s.trigger = 0;
  s.auxin0 = 0.5 * std::sin(2 * t);
  s.auxin1 = -0.25;
  return s;
}

std::shared_ptr<qvData<qvDemodSample>> demodNode() {
  auto node = std::make_shared<qvData<qvDemodSample>>(true);
  node->grow(1);
  auto& samples = node->lastDataChunk()->samples;
  samples.reserve(sampleCount);
  for (uint64_t i = 0; i < sampleCount; ++i) {
    samples.push_back(sampleAt(i));
  }
  return node;
}

fs::path scratchDirectory() {
  return fs::temp_directory_path() / fs::unique_path("bench-csv-%%%%-%%%%");
}

void BM_CSVInterfaceSave(benchmark::State& state) {
  const CoreNodeTree tree = {{"/dev8/demods/0/sample", demodNode()}};
  uint64_t bytes = 0;
  for (auto _ : state) {
    const fs::path directory = scratchDirectory();
    CSVInterface csv("Valtor Instruments AG", "Corvane Data Structure", directory.string(), "bench", 0, ";",
                     false);
    csv.save(tree, "C");
    bytes = csv.bytesWritten();
    csv.writeStructure();
    state.PauseTiming();
    fs::remove_all(directory);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sampleCount));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_CSVInterfaceSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The plain alternative: the same cells in the same number forms, one
// snprintf per row into one buffered file.
void BM_SnprintfRows(benchmark::State& state) {
  const auto node = demodNode();
  const auto& samples = node->lastDataChunk()->samples;
  uint64_t bytes = 0;
  for (auto _ : state) {
    const fs::path directory = scratchDirectory();
    fs::create_directories(directory);
    std::FILE* file = std::fopen((directory / "rows.csv").c_str(), "w");
    std::fputs("chunk;timestamp;x;y;freq;phase;dio;trigger;auxin0;auxin1\n", file);
    char row[256];
    for (const qvDemodSample& s : samples) {
      const int length = std::snprintf(row, sizeof row, "0;%lu;%g;%g;%.14g;%g;%u;%u;%g;%g\n", s.timestamp,
                                       s.x, s.y, s.frequency, s.phase, s.dio, s.trigger, s.auxin0, s.auxin1);
      std::fwrite(row, 1, static_cast<size_t>(length), file);
    }
    bytes = static_cast<uint64_t>(std::ftell(file));
    std::fclose(file);
    state.PauseTiming();
    fs::remove_all(directory);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sampleCount));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SnprintfRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
