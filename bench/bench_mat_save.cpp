// Saving a demodulator chunk of ten million samples as a MAT file, beside
// writing the same number of bytes with plain write calls.
// bench_mat_save_scipy.py saves the same columns with scipy.io.savemat and
// compares time and peak memory.

#include "CoreNode/qvData.hpp"
#include "MATInterface/MATInterfaceWrapper.hpp"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include <cmath>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using namespace vextro;
namespace fs = boost::filesystem;

constexpr size_t sampleCount = 10000000;

// bench_mat_save_scipy.py builds the same columns.
std::shared_ptr<qvData<qvDemodSample>> demodNode() {
  auto node = std::make_shared<qvData<qvDemodSample>>(true);
  node->grow(1);
  auto& samples = node->lastDataChunk()->samples;
  samples.resize(sampleCount);
  for (size_t i = 0; i < sampleCount; ++i) {
    const double t = static_cast<double>(i) * 1e-3;
    // Timestamps advance by 64, so sample 2 has 1000128. The phase column is t itself and is not
    // wrapped. The cast is required because braces reject narrowing from size_t to uint32_t.
    samples[i] = {
        1000000 + 64 * i, std::sin(t), std::cos(t), 1e6, t, static_cast<uint32_t>(i & 0xff), 0, 0.5, -0.5};
  }
  return node;
}

class TemporaryDirectory {
public:
  TemporaryDirectory() : m_path(fs::temp_directory_path() / fs::unique_path("qvBenchMat%%%%%%%%")) {
    // The directory must exist before the plain benchmark runs, since open() with O_CREAT creates
    // the file but no parent directories.
    fs::create_directories(m_path);
  }
  ~TemporaryDirectory() { fs::remove_all(m_path); }
  std::string path() const { return m_path.string(); }

private:
  fs::path m_path;
};

// Carries the size of the saved MAT file to BM_WriteSameBytes, which therefore has to be
// registered after BM_MatSaveDemodChunk.
uint64_t lastFileSize = 0;

void BM_MatSaveDemodChunk(benchmark::State& state) {
  // The ten million samples are built once, outside the timed loop, so only constructing the
  // writer, saving and reading the size are measured.
  const CoreNodeTree tree{{"/dev8/demods/0/sample", demodNode()}};
  TemporaryDirectory dir;
  for (auto _ : state) {
    MATInterfaceWrapper writer(dir.path(), "bench", 0);
    writer.save(tree);
    lastFileSize = writer.savedBytes();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * lastFileSize));
  // kIsRate divides the total by the elapsed time: three iterations count as 30 million samples.
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(sampleCount * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MatSaveDemodChunk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteSameBytes(benchmark::State& state) {
  const std::vector<char> block(1 << 20, 1);
  // Zero means the save benchmark has not run, for example when a filter leaves it out; the total
  // is then 600,000,000 bytes.
  const uint64_t total = lastFileSize != 0 ? lastFileSize : sampleCount * 60;
  TemporaryDirectory dir;
  const std::string path = dir.path() + "/plain.bin";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (uint64_t done = 0; done < total; done += block.size()) {
      // The last block is cut to what remains: for 600,000,000 bytes, 572 full blocks of 1 MiB are
      // followed by one of 214,528 bytes. The subtraction cannot wrap, as done is below total
      // inside the loop.
      benchmark::DoNotOptimize(::write(fd, block.data(), std::min<uint64_t>(block.size(), total - done)));
    }
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(BM_WriteSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
