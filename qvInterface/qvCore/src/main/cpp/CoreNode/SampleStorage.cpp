#include "SampleStorage.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace vextro {

void adviseHugePages(void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
  // madvise needs a page-aligned start: the advice covers the whole page
  // that holds the first byte.
  static const uintptr_t pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t start = reinterpret_cast<uintptr_t>(data) & ~(pageSize - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(data) + bytes;
  ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

} // namespace vextro
