#include "CoreNode/ScopeBuffer.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace vextro {
namespace scope_buffer {

namespace {

constexpr size_t alignment = 16;

size_t pageBytes() {
  static const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

bool allZero(const unsigned char* p, size_t n) {
  uint64_t any = 0;
  size_t k = 0;
  for (; k + sizeof(uint64_t) <= n; k += sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, p + k, sizeof(word));
    any |= word;
  }
  for (; k < n; ++k) {
    any |= p[k];
  }
  return any == 0;
}

/// Which pages of a range were ever written, from the kernel's page map:
/// a page neither present nor swapped out was never touched and reads as
/// zeros, so a copy need not read it (reading would map it). Without a
/// page map every page may hold data.
class WrittenPages {
public:
  WrittenPages(const unsigned char* p, size_t bytes) : m_begin(reinterpret_cast<uintptr_t>(p)) {
    const uintptr_t first = m_begin / pageBytes();
    const uintptr_t last = (m_begin + bytes - 1) / pageBytes();
    const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      return;
    }
    m_entries.resize(last - first + 1);
    const size_t size = m_entries.size() * sizeof(uint64_t);
    size_t got = 0;
    while (got < size) {
      const ssize_t n = ::pread(fd, reinterpret_cast<char*>(m_entries.data()) + got, size - got,
                                static_cast<off_t>(first * sizeof(uint64_t) + got));
      if (n <= 0) {
        break;
      }
      got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got != size) {
      m_entries.clear();
    }
  }

  /// Whether the page holding byte `at` of the range may hold data.
  bool mayHold(size_t at) const {
    if (m_entries.empty()) {
      return true;
    }
    constexpr uint64_t presentOrSwapped = uint64_t{3} << 62;
    const uintptr_t page = (m_begin + at) / pageBytes() - m_begin / pageBytes();
    return (m_entries[page] & presentOrSwapped) != 0;
  }

private:
  uintptr_t m_begin;
  std::vector<uint64_t> m_entries;
};

} // namespace

void* allocateBytes(size_t bytes) {
  if (bytes >= zeroPageBytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      throw std::bad_alloc();
    }
    // A huge page would make the first sample written cost 2 MiB.
    ::madvise(p, bytes, MADV_NOHUGEPAGE);
    return p;
  }
  void* p = std::aligned_alloc(alignment, (std::max<size_t>(bytes, 1) + alignment - 1) / alignment * alignment);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}

void deallocateBytes(void* p, size_t bytes) noexcept {
  if (p == nullptr) {
    return;
  }
  if (bytes >= zeroPageBytes) {
    ::munmap(p, bytes);
  } else {
    std::free(p);
  }
}

void copyNonZeroBlocks(void* out, const void* in, size_t bytes) {
  const auto* from = static_cast<const unsigned char*>(in);
  auto* to = static_cast<unsigned char*>(out);
  if (bytes < zeroPageBytes) {
    std::memcpy(to, from, bytes);
    return;
  }
  const WrittenPages written(from, bytes);
  const uintptr_t begin = reinterpret_cast<uintptr_t>(from);
  for (size_t at = 0; at < bytes;) {
    const size_t n = std::min(pageBytes() - (begin + at) % pageBytes(), bytes - at);
    if (written.mayHold(at) && !allZero(from + at, n)) {
      std::memcpy(to + at, from + at, n);
    }
    at += n;
  }
}

} // namespace scope_buffer

template <class S> ScopeBuffer<S> zeroScopeBuffer(size_t n) {
  if (n < scope_buffer::zeroPageBytes / sizeof(S)) {
    return ScopeBuffer<S>(n);
  }
  return ScopeBuffer<S>(scope_buffer::UntouchedRun{0}, scope_buffer::UntouchedRun{n});
}

template ScopeBuffer<int16_t> zeroScopeBuffer(size_t n);
template ScopeBuffer<int32_t> zeroScopeBuffer(size_t n);
template ScopeBuffer<uint32_t> zeroScopeBuffer(size_t n);
template ScopeBuffer<float> zeroScopeBuffer(size_t n);

} // namespace vextro
