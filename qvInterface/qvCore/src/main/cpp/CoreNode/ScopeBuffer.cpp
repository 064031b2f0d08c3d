#include "CoreNode/ScopeBuffer.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vextro {
namespace scope_buffer {

namespace {

constexpr size_t alignment = 16;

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
  for (size_t at = 0; at < bytes; at += copyBlockBytes) {
    const size_t n = std::min(copyBlockBytes, bytes - at);
    uint64_t any = 0;
    size_t k = 0;
    for (; k + sizeof(uint64_t) <= n; k += sizeof(uint64_t)) {
      uint64_t word;
      std::memcpy(&word, from + at + k, sizeof(word));
      any |= word;
    }
    for (; k < n; ++k) {
      any |= from[at + k];
    }
    if (any != 0) {
      std::memcpy(to + at, from + at, n);
    }
  }
}

} // namespace scope_buffer
} // namespace vextro
