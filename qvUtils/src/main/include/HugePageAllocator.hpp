#pragma once
// Storage for long sample columns. A buffer of at least hugePageBytes is a
// mapping of its own, advised to be backed by huge pages, and is unmapped
// when freed: faulting in fresh memory 4 KiB at a time costs several times
// the fill, and advice given to heap memory would stay on pages that later
// hold small objects. Smaller buffers come from the heap without advice.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace vextro {

/// Buffers of at least this many bytes are mapped with huge-page advice.
constexpr size_t hugePageBytes = size_t{4} << 20;

/// Told the bytes of each mapping before it is made and, negated, after it
/// is unmapped; may refuse one with std::bad_alloc. A program that bounds
/// its memory through operator new sets it, so that mappings count too.
using HugePageAccounting = void (*)(std::ptrdiff_t bytes);
/// Null (the default) for none.
void setHugePageAccounting(HugePageAccounting accounting) noexcept;

/// A fresh zero-filled mapping of at least `bytes`, aligned to and rounded
/// up to whole 2 MiB pages, advised to use huge pages; std::bad_alloc when
/// the system has no room.
void* mapHugePageBuffer(size_t bytes);
/// Unmaps a buffer of mapHugePageBuffer(bytes).
void unmapHugePageBuffer(void* data, size_t bytes) noexcept;

template <class T> struct HugePageAllocator {
  using value_type = T;

  HugePageAllocator() = default;
  template <class U> HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

  T* allocate(size_t count) {
    if (count > static_cast<size_t>(-1) / sizeof(T)) {
      throw std::bad_array_new_length();
    }
    if (count * sizeof(T) >= hugePageBytes) {
      return static_cast<T*>(mapHugePageBuffer(count * sizeof(T)));
    }
    return std::allocator<T>().allocate(count);
  }
  void deallocate(T* data, size_t count) noexcept {
    if (count * sizeof(T) >= hugePageBytes) {
      unmapHugePageBuffer(data, count * sizeof(T));
    } else {
      std::allocator<T>().deallocate(data, count);
    }
  }
};

template <class T, class U> bool operator==(const HugePageAllocator<T>&, const HugePageAllocator<U>&) {
  return true;
}
template <class T, class U> bool operator!=(const HugePageAllocator<T>&, const HugePageAllocator<U>&) {
  return false;
}

/// A sample column whose long storage is mapped with huge pages.
template <class T> using HugePageVector = std::vector<T, HugePageAllocator<T>>;

/// Element-wise comparison with a plain vector of the same values.
template <class T> bool operator==(const HugePageVector<T>& a, const std::vector<T>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}
template <class T> bool operator==(const std::vector<T>& a, const HugePageVector<T>& b) {
  return b == a;
}
template <class T> bool operator!=(const HugePageVector<T>& a, const std::vector<T>& b) {
  return !(a == b);
}
template <class T> bool operator!=(const std::vector<T>& a, const HugePageVector<T>& b) {
  return !(b == a);
}

} // namespace vextro
