#include "CoreModule/AWG/ElfChecksum.hpp"

#include <array>

namespace vextro {
namespace awg {

namespace {

constexpr uint16_t polynomial = 0x1021;
constexpr size_t sliceBytes = 8;

// tables[k][b]: the register after byte b followed by k zero bytes, from a
// register of zero. Eight bytes then take eight independent lookups instead
// of eight dependent ones: images run to hundreds of megabytes.
using SliceTables = std::array<std::array<uint16_t, 256>, sliceBytes>;

constexpr SliceTables makeSliceTables() {
  SliceTables tables{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned crc = b << 8;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000u) ? (crc << 1) ^ polynomial : crc << 1;
    }
    tables[0][b] = static_cast<uint16_t>(crc);
  }
  for (size_t k = 1; k < sliceBytes; ++k) {
    for (unsigned b = 0; b < 256; ++b) {
      const unsigned previous = tables[k - 1][b];
      tables[k][b] = static_cast<uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
    }
  }
  return tables;
}

constexpr SliceTables sliceTables = makeSliceTables();

} // namespace

uint16_t elfChecksum(const void* data, size_t size) {
  const auto& t = sliceTables;
  const auto* p = static_cast<const uint8_t*>(data);
  unsigned crc = 0xFFFF;
  for (; size >= sliceBytes; size -= sliceBytes, p += sliceBytes) {
    crc = t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^
          t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; size > 0; --size, ++p) {
    crc = ((crc << 8) & 0xFFFF) ^ t[0][*p ^ (crc >> 8)];
  }
  return static_cast<uint16_t>(crc);
}

} // namespace awg
} // namespace vextro
