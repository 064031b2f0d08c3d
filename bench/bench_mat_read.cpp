// Reading a compressed MAT variable of 200 MB (25 million doubles) from a
// file, beside inflating the same bytes with zlib into a buffer of the
// known size. bench_mat_read_scipy.py reads the same variable with
// scipy.io.loadmat.

#include "MATInterface/MATArray.hpp"
#include "MATInterface/MATReader.hpp"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace {

using namespace vextro;
namespace fs = boost::filesystem;

// 25,000,000 doubles of 8 bytes make the 200 MB that both benchmarks report per iteration, so
// their rates count inflated data and not the smaller compressed size.
constexpr size_t valueCount = 25000000;

// bench_mat_read_scipy.py saves the same values.
HugePageVector<double> values() {
  HugePageVector<double> v(valueCount);
  for (size_t i = 0; i < valueCount; ++i) {
    // Values step by 0.25 and repeat every 4096 elements: index 4095 gives 1023.75, index 4096
    // gives 0 again.
    v[i] = static_cast<double>(i % 4096) * 0.25;
  }
  return v;
}

// Holds the compressed element twice: on disk for the reader, and in packed for plain zlib. The
// file lives as long as the object.
struct CompressedFile {
  fs::path path = fs::temp_directory_path() / fs::unique_path("qvBenchMatRead%%%%%%%%.mat");
  std::string packed;
  uint64_t inflatedSize = 0;

  CompressedFile() {
    MATArray<double> array("v", 1, valueCount, mxDOUBLE_CLASS, values());
    array.updateSizes();
    std::ostringstream element;
    array.serialize(element);
    const std::string inner = element.str();
    inflatedSize = inner.size();
    // compress2 takes the buffer's capacity in size and returns the bytes used there, so packed
    // starts at the worst-case bound and is trimmed afterwards.
    uLongf size = compressBound(inner.size());
    packed.resize(size);
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(inner.data()),
              inner.size(), Z_DEFAULT_COMPRESSION);
    packed.resize(size);
    std::string header = "MATLAB 5.0 MAT-file, bench";
    header.resize(124, ' ');
    const uint32_t tag[2] = {miCOMPRESSED, static_cast<uint32_t>(packed.size())};
    std::ofstream out(path.string(), std::ios::binary);
    // The explicit length 4 is needed because the literal starts with a zero byte, which would
    // otherwise end the string at once. With the 124 padded characters this fills the 128 bytes
    // that the reader skips.
    out << header << std::string("\x00\x01IM", 4);
    out.write(reinterpret_cast<const char*>(tag), sizeof(tag));
    out << packed;
  }
  ~CompressedFile() { fs::remove(path); }
};

const CompressedFile& file() {
  // Built on the first call, which both benchmarks make before their timed loops, and removed at
  // program exit.
  static const CompressedFile instance;
  return instance;
}

void BM_MatReadCompressedVariable(benchmark::State& state) {
  const CompressedFile& f = file();
  for (auto _ : state) {
    std::ifstream in(f.path.string(), std::ios::binary);
    in.seekg(128);
    const auto element = readElement(in);
    // The cast to a reference throws std::bad_cast if the reader returns another array type.
    benchmark::DoNotOptimize(dynamic_cast<const MATArray<double>&>(*element).realValues.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * valueCount * sizeof(double)));
}
BENCHMARK(BM_MatReadCompressedVariable)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InflateSameBytes(benchmark::State& state) {
  const CompressedFile& f = file();
  std::vector<char> out(f.inflatedSize);
  for (auto _ : state) {
    // uncompress overwrites size with the number of bytes produced, so the capacity is set again
    // in each iteration.
    uLongf size = out.size();
    uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(f.packed.data()),
               f.packed.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * valueCount * sizeof(double)));
}
BENCHMARK(BM_InflateSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
