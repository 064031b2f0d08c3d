#pragma once
// The stream of a compressed element's inflated bytes. Values are inflated
// straight into the lists the reader fills, so a large variable is held
// once, not as inflated bytes and then again as values.

#include <zlib.h>

#include <array>
#include <cstdint>
#include <streambuf>
#include <vector>

namespace vextro {
namespace matio {

class InflatingBuffer : public std::streambuf {
public:
  /// Inflates `packed`, which must outlive the buffer. Every inflated byte
  /// is taken from `budget`, which nested buffers share; more throw
  /// QVAPIException "Decompressed MAT data exceed <budget at start> bytes.".
  /// Broken data throw "Error during zlib decompression: (<code>) <message>".
  InflatingBuffer(const std::vector<char>& packed, uint64_t& budget);
  ~InflatingBuffer() override;
  InflatingBuffer(const InflatingBuffer&) = delete;
  InflatingBuffer& operator=(const InflatingBuffer&) = delete;

  /// Throws the budget's error when `bytes` more bytes cannot come out.
  void checkRoom(uint64_t bytes) const;
  uint64_t inflated() const { return m_stream.total_out; }

protected:
  int_type underflow() override;
  std::streamsize xsgetn(char* target, std::streamsize count) override;

private:
  /// Inflates into [target, target + size); 0 only at the stream's end.
  size_t inflateInto(char* target, size_t size);
  [[noreturn]] void throwExceeded() const;

  z_stream m_stream{};
  uint64_t& m_budget;
  const uint64_t m_limit;
  bool m_ended = false;
  std::array<char, 1 << 16> m_window;
};

} // namespace matio
} // namespace vextro
