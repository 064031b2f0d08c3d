/*
 * Inflates a compressed element on demand as a stream buffer. Single characters and peeks go
 * through a small window, while block reads drain that window and then inflate straight into the
 * caller's memory. Both paths use inflateInto(), which charges the output to a budget shared by
 * reference with other buffers.
 */
#include "MATInflate.hpp"

#include "QVException.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace vextro {
namespace matio {

InflatingBuffer::InflatingBuffer(const std::vector<char>& packed, uint64_t& budget)
    : m_budget(budget), m_limit(budget) {
  if (inflateInit(&m_stream) != Z_OK) {
    QV_THROW(QVAPIException("InflateInit failed while decompressing."));
  }
  m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  m_stream.avail_in = static_cast<uInt>(packed.size());
}

InflatingBuffer::~InflatingBuffer() { inflateEnd(&m_stream); }

void InflatingBuffer::throwExceeded() const {
  QV_THROW(QVAPIException("Decompressed MAT data exceed " + std::to_string(m_limit) + " bytes."));
}

void InflatingBuffer::checkRoom(uint64_t bytes) const {
  const uint64_t buffered = static_cast<uint64_t>(egptr() - gptr());
  // Bytes waiting in the window were charged when they were inflated, so just the remainder is
  // held against the budget.
  if (bytes > buffered && bytes - buffered > m_budget) {
    throwExceeded();
  }
}

size_t InflatingBuffer::inflateInto(char* target, size_t size) {
  size_t produced = 0;
  // One inflate() call may consume input without giving output, for example in the stream's
  // header, so it is repeated until bytes appear or the stream ends.
  while (produced == 0 && !m_ended && size != 0) {
    // One byte beyond the budget tells a stream that ends at it from one
    // that goes on.
    const uint64_t room = std::min<uint64_t>({size, UINT32_MAX, m_budget + 1});
    m_stream.next_out = reinterpret_cast<Bytef*>(target);
    m_stream.avail_out = static_cast<uInt>(room);
    const int result = inflate(&m_stream, Z_NO_FLUSH);
    produced = room - m_stream.avail_out;
    if (result == Z_STREAM_END) {
      m_ended = true;
    } else if (result != Z_OK) {
      QV_THROW(QVAPIException("Error during zlib decompression: (" + std::to_string(result) + ") " +
                              (m_stream.msg != nullptr ? m_stream.msg : "")));
    }
    // With a budget of 100, room is at most 101: a stream of 100 bytes passes, and a 101st byte
    // throws before the unsigned subtraction could wrap.
    if (produced > m_budget) {
      throwExceeded();
    }
    m_budget -= produced;
  }
  return produced;
}

InflatingBuffer::int_type InflatingBuffer::underflow() {
  if (gptr() == egptr()) {
    const size_t produced = inflateInto(m_window.data(), m_window.size());
    setg(m_window.data(), m_window.data(), m_window.data() + produced);
  }
  return gptr() == egptr() ? traits_type::eof() : traits_type::to_int_type(*gptr());
}

std::streamsize InflatingBuffer::xsgetn(char* target, std::streamsize count) {
  // Bytes in the window come before anything still to be inflated, so they are delivered first to
  // keep the order.
  const std::streamsize buffered = std::min<std::streamsize>(count, egptr() - gptr());
  if (buffered > 0) {
    std::memcpy(target, gptr(), static_cast<size_t>(buffered));
    gbump(static_cast<int>(buffered));
  }
  std::streamsize done = buffered;
  while (done < count) {
    const size_t produced = inflateInto(target + done, static_cast<size_t>(count - done));
    // Zero output means the stream has ended; the short count tells the caller that fewer bytes
    // than requested were available.
    if (produced == 0) {
      break;
    }
    done += static_cast<std::streamsize>(produced);
  }
  return done;
}

} // namespace matio
} // namespace vextro
