/*
 * Unpacks 12-, 16- and 24-bit samples into 16- or 32-bit words and tells how many samples a number
 * of bytes holds. unpackScopeSamples sets the bounds and applies the skip, then hands a range of
 * sample indices to the unpacker for the encoding. The unpackers do no checks of their own. Packed
 * samples are shifted to the top of their word.
 */
#include "ScopeSampleUnpack.hpp"

#include <algorithm>
#include <cstring>

namespace vextro {

namespace {

void storeWord(uint8_t* out, size_t i, uint16_t word) {
  std::memcpy(out + 2 * i, &word, 2);
}
void storeWord(uint8_t* out, size_t i, uint32_t word) {
  std::memcpy(out + 4 * i, &word, 4);
}

// Sample i of 12-bit data: even samples take the first byte and the low
// nibble of the middle byte, odd ones the high nibble and the third byte.
uint16_t packed12At(const uint8_t* b, size_t i) {
  const uint8_t* g = b + 3 * (i / 2);
  // Bytes 0x21, 0x43, 0x65 hold 0x321 and 0x654, stored as 0x3210 and 0x6540.
  const unsigned value = (i % 2 == 0) ? g[0] | ((g[1] & 0x0Fu) << 8) : (g[1] >> 4) | (g[2] << 4);
  return static_cast<uint16_t>(value << 4);
}

void unpack12(const uint8_t* b, size_t first, size_t end, uint8_t* out) {
  size_t i = first;
  size_t o = 0;
  // An odd start lies inside a three-byte group. Taking it singly lets the loop read whole groups:
  // for samples 3 to 7, first 3, then the pairs 4-5 and 6-7.
  if (i % 2 == 1 && i < end) {
    storeWord(out, o++, packed12At(b, i++));
  }
  for (; i + 1 < end; i += 2) {
    const uint8_t* g = b + 3 * (i / 2);
    storeWord(out, o++, static_cast<uint16_t>((g[0] | ((g[1] & 0x0Fu) << 8)) << 4));
    storeWord(out, o++, static_cast<uint16_t>(((g[1] >> 4) | (g[2] << 4)) << 4));
  }
  if (i < end) {
    storeWord(out, o, packed12At(b, i));
  }
}

void unpack16(const uint8_t* b, size_t first, size_t end, uint8_t* out) {
  std::memcpy(out, b + 2 * first, 2 * (end - first));
}

void unpack24(const uint8_t* b, size_t first, size_t end, uint8_t* out) {
  size_t o = 0;
  for (size_t i = first; i < end; ++i) {
    const uint8_t* g = b + 3 * i;
    // Bytes 1, 2, 3 become 0x03020100, which puts the sample's top bit in bit 31.
    storeWord(out, o++, static_cast<uint32_t>((g[0] | (g[1] << 8) | (uint32_t(g[2]) << 16)) << 8));
  }
}

} // namespace

uint64_t scopeSamplesInBytes(ScopeSampleEncoding encoding, size_t byteCount) {
  switch (encoding) {
  case ScopeSampleEncoding::Packed12:
    return static_cast<uint64_t>(byteCount) * 2 / 3;
  case ScopeSampleEncoding::Word16:
    return byteCount / 2;
  case ScopeSampleEncoding::Packed24:
    return byteCount / 3;
  case ScopeSampleEncoding::None:
    break;
  }
  return 0;
}

size_t unpackScopeSamples(ScopeSampleEncoding encoding, const uint8_t* bytes, size_t byteCount,
                          uint64_t maxSamples, uint8_t* out, size_t outCapacity, uint64_t& skip) {
  const uint64_t decodable = std::min(scopeSamplesInBytes(encoding, byteCount), maxSamples);
  const uint64_t dropped = std::min(skip, decodable);
  // The unused skip carries over to the caller's next frame. A skip of 300 over 256 samples stores
  // nothing and leaves 44; the next such frame then stores 212.
  skip -= dropped;
  const size_t first = static_cast<size_t>(dropped);
  const size_t stored = static_cast<size_t>(std::min<uint64_t>(decodable - dropped, outCapacity));
  if (stored == 0) {
    return 0;
  }
  switch (encoding) {
  case ScopeSampleEncoding::Packed12:
    unpack12(bytes, first, first + stored, out);
    break;
  case ScopeSampleEncoding::Word16:
    unpack16(bytes, first, first + stored, out);
    break;
  case ScopeSampleEncoding::Packed24:
    unpack24(bytes, first, first + stored, out);
    break;
  case ScopeSampleEncoding::None:
    return 0;
  }
  return stored;
}

} // namespace vextro
