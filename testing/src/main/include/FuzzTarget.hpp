#pragma once
// The frame of a libFuzzer target (src/fuzz/cpp/<unit>_fuzz.cpp). Include it
// in the target's one source file, which defines
//
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
//   void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds);
//
// writeFuzzSeeds makes the seed corpus with the tests' own encoders. Started
// with QV_FUZZ_SEEDS=<dir>, the target writes that corpus into <dir> and
// exits instead of fuzzing (scripts/fuzz.sh does this before every run).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vextro {
namespace testing {

class FuzzSeeds {
public:
  explicit FuzzSeeds(std::string directory) : m_directory(std::move(directory)) {}

  void add(const std::vector<uint8_t>& bytes) {
    std::ofstream out(m_directory + "/seed-" + std::to_string(m_count++), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void add(const std::string& text) { add(std::vector<uint8_t>(text.begin(), text.end())); }

private:
  std::string m_directory;
  unsigned m_count = 0;
};

/// Cuts a fuzz input into pieces, each a little-endian u16 length followed
/// by that many bytes (fewer at the end of the input). Seeds are written
/// the same way with `addPiece`.
class FuzzPieces {
public:
  FuzzPieces(const uint8_t* data, size_t size) : m_data(data), m_end(data + size) {}

  bool empty() const { return m_data == m_end; }
  uint8_t byte() { return empty() ? 0 : *m_data++; }
  std::vector<uint8_t> piece() {
    const size_t announced = byte() | (size_t{byte()} << 8);
    const size_t size = std::min<size_t>(announced, static_cast<size_t>(m_end - m_data));
    std::vector<uint8_t> bytes(m_data, m_data + size);
    m_data += size;
    return bytes;
  }
  /// All bytes not yet taken, for a last part longer than a piece.
  std::vector<uint8_t> rest() {
    std::vector<uint8_t> bytes(m_data, m_end);
    m_data = m_end;
    return bytes;
  }

  static void addPiece(std::vector<uint8_t>& input, const std::vector<uint8_t>& bytes) {
    input.push_back(static_cast<uint8_t>(bytes.size()));
    input.push_back(static_cast<uint8_t>(bytes.size() >> 8));
    input.insert(input.end(), bytes.begin(), bytes.end());
  }

private:
  const uint8_t* m_data;
  const uint8_t* m_end;
};

} // namespace testing
} // namespace vextro

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* directory = std::getenv("QV_FUZZ_SEEDS")) {
    vextro::testing::FuzzSeeds seeds(directory);
    writeFuzzSeeds(seeds);
    std::exit(0);
  }
  return 0;
}
