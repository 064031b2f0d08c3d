#pragma once
// The bytes the process's heap holds allocated now, for tests that bound
// what a piece of work keeps. Under a sanitizer its allocator counts them;
// otherwise glibc's arenas and mapped blocks do.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_HEAP_COUNTED_BY_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_HEAP_COUNTED_BY_SANITIZER 1
#endif
#endif

#ifdef QV_HEAP_COUNTED_BY_SANITIZER
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace vextro {
namespace testing {

inline size_t heapBytesInUse() {
#ifdef QV_HEAP_COUNTED_BY_SANITIZER
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

} // namespace testing
} // namespace vextro
