// Writing a program image: 16 M samples in 16 waveform sections (device
// words of every form) and 8192 code words, converted and saved, beside a
// plain loop that casts the same samples to 16 bits and writes them with
// one write(). bench/bench_elf_write_numpy.py runs numpy's clip, round,
// astype(int16) and tofile on the same samples and this program beside it.

#include "Elf/ElfWriter.hpp"
#include "Waveform/Waveform.hpp"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include <cmath>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace vextro;

constexpr size_t benchWaveforms = 16;
constexpr size_t benchSamplesPerWaveform = size_t(1) << 20;

/// The sample pattern the numpy script uses too: sin(0.001 i) * 1.1 over
/// all samples in order, so some clip.
double benchSample(size_t i) {
  return std::sin(0.001 * static_cast<double>(i)) * 1.1;
}

/// Waveforms 0 to 7 without markers (16-bit words), 8 to 11 with marker
/// bit 0 (15-bit), 12 to 15 with bit 1 (14-bit).
std::vector<std::shared_ptr<Waveform>> benchWaveformSet() {
  std::vector<std::shared_ptr<Waveform>> waves;
  for (size_t w = 0; w < benchWaveforms; ++w) {
    auto wave = std::make_shared<Waveform>();
    wave->name = "w" + std::to_string(w);
    wave->channels = 1;
    wave->address = static_cast<uint32_t>(0x80000000u + w * benchSamplesPerWaveform * 2);
    const uint8_t marker = w < 8 ? 0 : w < 12 ? 1 : 2;
    for (size_t i = 0; i < benchSamplesPerWaveform; ++i) {
      wave->samples.push_back(benchSample(w * benchSamplesPerWaveform + i));
      wave->markers.push_back(i % 64 == 0 ? marker : 0);
    }
    wave->markerMasks = {marker};
    waves.push_back(wave);
  }
  return waves;
}

std::string benchPath(const char* name) {
  return (boost::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid())))
      .string();
}

void BM_ElfWrite(benchmark::State& state) {
  const auto waves = benchWaveformSet();
  const std::vector<uint32_t> code(8192, 0x40100005);
  const std::string path = benchPath("bench_elf_write.");
  for (auto _ : state) {
    ElfWriter writer;
    createElf(writer, 2);
    setElfEntry(writer, 0x80000000);
    for (const auto& wave : waves) {
      addElfWaveSection(writer, wave, 1);
    }
    setElfEntry(writer, 0x80000000u + benchWaveforms * benchSamplesPerWaveform * 2);
    addElfCodeSection(writer, code);
    addElfSection(writer, "bench.seq", 9, ".filename");
    if (!saveElf(writer, path)) {
      state.SkipWithError("saveElf failed");
    }
  }
  ::unlink(path.c_str());
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(benchWaveforms * benchSamplesPerWaveform));
}
BENCHMARK(BM_ElfWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_PlainWrite(benchmark::State& state) {
  const auto waves = benchWaveformSet();
  const std::string path = benchPath("bench_plain_write.");
  std::vector<int16_t> words(benchWaveforms * benchSamplesPerWaveform);
  for (auto _ : state) {
    size_t k = 0;
    for (const auto& wave : waves) {
      for (const double x : wave->samples) {
        words[k++] = static_cast<int16_t>(x * 32767);
      }
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const ssize_t written = ::write(fd, words.data(), words.size() * 2);
    ::close(fd);
    if (written != ssize_t(words.size() * 2)) {
      state.SkipWithError("write failed");
    }
  }
  ::unlink(path.c_str());
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size()));
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
