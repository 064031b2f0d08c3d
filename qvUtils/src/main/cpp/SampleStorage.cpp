#include "SampleStorage.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace vextro {

void adviseHugePages(const void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
  // Only the huge pages wholly inside the buffer: the advice never reaches
  // memory that belongs to someone else.
  constexpr uintptr_t hugePage = uintptr_t{2} << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + hugePage - 1) & ~(hugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(hugePage - 1);
  if (end > begin) {
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
#else
  (void)data;
  (void)bytes;
#endif
}

} // namespace vextro
