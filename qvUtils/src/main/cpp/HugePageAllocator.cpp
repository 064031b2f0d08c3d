#include "HugePageAllocator.hpp"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>

namespace vextro {

namespace {

constexpr size_t hugePage = size_t{2} << 20;

size_t wholeHugePages(size_t bytes) {
  return (bytes + hugePage - 1) & ~(hugePage - 1);
}

std::atomic<HugePageAccounting> hugePageAccounting{nullptr};

void account(std::ptrdiff_t bytes) {
  if (const HugePageAccounting accounting = hugePageAccounting.load()) {
    accounting(bytes);
  }
}

} // namespace

void setHugePageAccounting(HugePageAccounting accounting) noexcept {
  hugePageAccounting.store(accounting);
}

void* mapHugePageBuffer(size_t bytes) {
  const size_t length = wholeHugePages(bytes);
  account(static_cast<std::ptrdiff_t>(length));
  // One huge page more than needed, so that an aligned run fits; the ends
  // outside it go back at once.
  void* mapped =
      ::mmap(nullptr, length + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    account(-static_cast<std::ptrdiff_t>(length));
    throw std::bad_alloc();
  }
  const uintptr_t begin = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (begin + hugePage - 1) & ~(uintptr_t{hugePage} - 1);
  if (aligned > begin) {
    ::munmap(mapped, aligned - begin);
  }
  const uintptr_t end = begin + length + hugePage;
  if (end > aligned + length) {
    ::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
  }
  void* data = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  // A hint: where the system refuses it, the buffer still works.
  ::madvise(data, length, MADV_HUGEPAGE);
#endif
  return data;
}

void unmapHugePageBuffer(void* data, size_t bytes) noexcept {
  ::munmap(data, wholeHugePages(bytes));
  account(-static_cast<std::ptrdiff_t>(wholeHugePages(bytes)));
}

} // namespace vextro
