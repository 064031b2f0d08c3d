// The checksum the AWG module reports for an uploaded image (CRC-16/
// CCITT-FALSE) over 256 MB; bench_elf_checksum_binascii.py runs Python's
// binascii.crc_hqx on the same bytes (goal: no slower than binascii).

#include "CoreModule/AWG/ElfChecksum.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr size_t checksumBytes = 256000000;

// Bytes from a multiplicative hash; bench_elf_checksum_binascii.py makes the same.
std::vector<uint8_t> checksumInput() {
  std::vector<uint8_t> bytes(checksumBytes);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>((static_cast<uint32_t>(i) * 2654435761u) >> 24);
  }
  return bytes;
}

void BM_ElfChecksum(benchmark::State& state) {
  const std::vector<uint8_t> bytes = checksumInput();
  uint16_t checksum = 0;
  for (auto _ : state) {
    checksum = vextro::awg::elfChecksum(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(checksum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  // For the comparison with binascii's result.
  state.counters["checksum"] = checksum;
}
BENCHMARK(BM_ElfChecksum)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
