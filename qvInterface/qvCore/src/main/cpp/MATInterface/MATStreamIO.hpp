#pragma once
// Byte-level reading and writing shared by the MAT elements. Reads never
// allocate for more bytes than the stream holds: a large read first asks a
// seekable stream for its remaining length, and reads from any other
// stream in pieces, so a claimed size alone allocates nothing.

#include "MATInterface/MATTypes.hpp"

#include <algorithm>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace vextro {
namespace matio {

/// Throws QVAPIException "Unexpected end of MAT data.".
[[noreturn]] void throwTruncated();
/// Throws QVAPIException with `message`.
[[noreturn]] void throwMalformed(const std::string& message);

/// The data type's name as the log writes it.
std::string typeName(uint32_t type);

/// Reads exactly `bytes` bytes or throws throwTruncated.
void readExact(std::istream& is, void* target, uint64_t bytes);
/// Skips the padding behind `bytes` bytes of data.
void skipPadding(std::istream& is, uint64_t bytes);

/// Sizes `values` to `count` zero values, with room for exactly `count`
/// when it grows.
template <class Values> void resizeLarge(Values& values, uint64_t count) {
  if (count > values.capacity()) {
    values.reserve(count);
  }
  values.resize(count);
}

/// True when the stream is known to hold at least `bytes` more bytes,
/// false when its length cannot be known; throws throwTruncated when it is
/// known to hold fewer. The inflated stream of a compressed element holds
/// as much as its budget allows (InflatingBuffer::checkRoom).
bool holdsBytes(std::istream& is, uint64_t bytes);

/// Reads `count` values into `values` (resized). Reads of a stream of
/// unknown length grow the list only as far as the input reaches.
template <class Values> void readValues(std::istream& is, Values& values, uint64_t count) {
  using V = typename Values::value_type;
  constexpr uint64_t directLimit = 1u << 20;
  if (count > UINT64_MAX / sizeof(V)) {
    throwTruncated();
  }
  const uint64_t total = count * sizeof(V);
  if (total <= directLimit || holdsBytes(is, total)) {
    resizeLarge(values, count);
    readExact(is, values.data(), total);
    return;
  }
  values.clear();
  uint64_t done = 0;
  uint64_t step = directLimit / sizeof(V);
  while (done < count) {
    const uint64_t n = std::min(step, count - done);
    values.resize(done + n);
    readExact(is, values.data() + done, n * sizeof(V));
    done += n;
    step *= 2;
  }
}

void writeRaw(std::ostream& os, const void* data, uint64_t bytes);
void writeZeros(std::ostream& os, uint64_t bytes);
void writeU32Pair(std::ostream& os, uint32_t first, uint32_t second);

} // namespace matio
} // namespace vextro
