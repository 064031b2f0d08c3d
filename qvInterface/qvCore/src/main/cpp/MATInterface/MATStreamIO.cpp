/*
 * Byte-level helpers under the MAT elements: exact reads that throw on a short stream, raw writes,
 * and the length check readValues makes before a large allocation. The write helpers throw nothing
 * themselves and leave errors in the stream's state.
 */
#include "MATStreamIO.hpp"

#include "MATInflate.hpp"
#include "QVException.hpp"

#include <array>
#include <sstream>

namespace vextro {
namespace matio {

void throwTruncated() {
  QV_THROW(QVAPIException("Unexpected end of MAT data."));
}

void throwMalformed(const std::string& message) {
  QV_THROW(QVAPIException(message));
}

std::string typeName(uint32_t type) {
  std::ostringstream text;
  text << static_cast<MATDataType_enum>(type);
  return text.str();
}

void readExact(std::istream& is, void* target, uint64_t bytes) {
  if (bytes == 0) {
    return;
  }
  is.read(static_cast<char*>(target), static_cast<std::streamsize>(bytes));
  if (static_cast<uint64_t>(is.gcount()) != bytes) {
    throwTruncated();
  }
}

void skipPadding(std::istream& is, uint64_t bytes) {
  char padding[8];
  readExact(is, padding, matPadding(bytes));
}

bool holdsBytes(std::istream& is, uint64_t bytes) {
  // An inflating buffer is asked about its budget instead of being measured by seeking.
  if (const auto* inflating = dynamic_cast<const InflatingBuffer*>(is.rdbuf())) {
    // The budget bounds what a compressed element can hold.
    inflating->checkRoom(bytes);
    return true;
  }
  const std::streampos here = is.tellg();
  // A stream without a position gets its error flags cleared, so the caller can still read it
  // piecewise.
  if (here == std::streampos(-1)) {
    is.clear();
    return false;
  }
  is.seekg(0, std::ios::end);
  const std::streampos end = is.tellg();
  // Flags left by the jump to the end would make the seek back fail.
  is.clear();
  is.seekg(here);
  if (end == std::streampos(-1) || !is) {
    is.clear();
    return false;
  }
  // With 100 bytes left, a claim of 200 throws here, before anything is allocated.
  if (static_cast<uint64_t>(end - here) < bytes) {
    throwTruncated();
  }
  return true;
}

void writeRaw(std::ostream& os, const void* data, uint64_t bytes) {
  if (bytes != 0) {
    os.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
  }
}

void writeZeros(std::ostream& os, uint64_t bytes) {
  static const std::array<char, 4096> zeros{};
  while (bytes > 0) {
    // Zeros go out in blocks: 5000 bytes become writes of 4096 and 904.
    const uint64_t n = std::min<uint64_t>(bytes, zeros.size());
    os.write(zeros.data(), static_cast<std::streamsize>(n));
    bytes -= n;
  }
}

void writeU32Pair(std::ostream& os, uint32_t first, uint32_t second) {
  const uint32_t words[2] = {first, second};
  os.write(reinterpret_cast<const char*>(words), sizeof(words));
}

} // namespace matio
} // namespace vextro
