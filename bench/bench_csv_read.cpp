// Reading a text waveform of 10^6 lines: cold (digest, parse and store in an
// empty cache) and as a cache hit in a new parser, beside a plain loop that
// reads the same file and converts every line with strtod.
// bench/bench_csv_read_numpy.py runs numpy.loadtxt on the same text, and
// np.fromfile of the cached doubles plus hashlib.sha1 of the source, beside
// this program (goal: cold at most 1x loadtxt, hit at most 2x its baseline).

#include "Waveform/CachedParser.hpp"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

using namespace vextro;

constexpr size_t csvBenchLines = 1000000;
constexpr uint64_t csvBenchCacheLimit = uint64_t(1) << 30;

boost::filesystem::path csvBenchDir() {
  static const boost::filesystem::path dir = [] {
    auto path = boost::filesystem::temp_directory_path() / ("bench_csv_read." + std::to_string(::getpid()));
    boost::filesystem::create_directories(path);
    return path;
  }();
  return dir;
}

/// sin(0.001 i) * 0.9 with six decimals, one sample per line, as the numpy
/// script writes it too.
std::string csvBenchFile() {
  static const std::string path = [] {
    const std::string file = (csvBenchDir() / "wave.csv").string();
    std::FILE* out = std::fopen(file.c_str(), "w");
    for (size_t i = 0; i < csvBenchLines; ++i) {
      std::fprintf(out, "%.6f\n", std::sin(0.001 * static_cast<double>(i)) * 0.9);
    }
    std::fclose(out);
    return file;
  }();
  return path;
}

std::shared_ptr<Waveform> csvBenchWaveform() {
  auto waveform = std::make_shared<Waveform>();
  waveform->name = "wave";
  waveform->file = std::make_shared<Waveform::File>();
  waveform->file->path = csvBenchFile();
  return waveform;
}

void BM_CsvReadCold(benchmark::State& state) {
  const std::string cache = (csvBenchDir() / "cold").string();
  for (auto _ : state) {
    state.PauseTiming();
    boost::filesystem::remove_all(cache);
    state.ResumeTiming();
    CachedParser parser(csvBenchCacheLimit, cache);
    auto waveform = csvBenchWaveform();
    parser.parse(waveform, DEVICE_TYPE_TALUMBO);
    benchmark::DoNotOptimize(waveform->samples.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(csvBenchLines));
}
BENCHMARK(BM_CsvReadCold)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_CsvReadHit(benchmark::State& state) {
  const std::string cache = (csvBenchDir() / "hit").string();
  {
    CachedParser parser(csvBenchCacheLimit, cache);
    parser.parse(csvBenchWaveform(), DEVICE_TYPE_TALUMBO);
  }
  for (auto _ : state) {
    CachedParser parser(csvBenchCacheLimit, cache);
    auto waveform = csvBenchWaveform();
    parser.parse(waveform, DEVICE_TYPE_TALUMBO);
    if (waveform->samples.size() != csvBenchLines) {
      state.SkipWithError("not served");
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(csvBenchLines));
}
BENCHMARK(BM_CsvReadHit)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_PlainStrtod(benchmark::State& state) {
  for (auto _ : state) {
    std::ifstream in(csvBenchFile());
    std::ostringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    std::vector<double> samples;
    samples.reserve(csvBenchLines);
    const char* p = content.c_str();
    char* end = nullptr;
    for (double value = std::strtod(p, &end); end != p; value = std::strtod(p, &end)) {
      samples.push_back(value);
      p = end;
    }
    benchmark::DoNotOptimize(samples.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(csvBenchLines));
}
BENCHMARK(BM_PlainStrtod)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  boost::filesystem::remove_all(csvBenchDir());
  return 0;
}
