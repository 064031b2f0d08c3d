#pragma once
// Sample buffers of scope records: 16-byte aligned vectors whose large
// allocations are fresh zero pages. A record sized to what its header
// announces then costs resident memory only where samples were written,
// and copying it writes only the blocks that hold samples.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

namespace vextro {

namespace scope_buffer {

/// Allocations from this size on are mapped pages of their own, zero
/// until written.
constexpr size_t zeroPageBytes = size_t{1} << 20;

void* allocateBytes(size_t bytes);
void deallocateBytes(void* p, size_t bytes) noexcept;
/// Copies the `bytes` at `in` to `out`, which holds zeros; from
/// zeroPageBytes on page by page, leaving out pages of zero bytes and not
/// reading those never written.
void copyNonZeroBlocks(void* out, const void* in, size_t bytes);

/// Constructs nothing: a slot of a fresh zero-page allocation stays zero
/// without being touched.
struct Untouched {};

/// Positions of a run of untouched slots, for a vector's range constructor.
struct UntouchedRun {
  using iterator_category = std::random_access_iterator_tag;
  using value_type = Untouched;
  using difference_type = std::ptrdiff_t;
  using pointer = const Untouched*;
  using reference = Untouched;

  size_t at = 0;

  Untouched operator*() const { return {}; }
  UntouchedRun& operator++() {
    ++at;
    return *this;
  }
  difference_type operator-(const UntouchedRun& other) const {
    return static_cast<difference_type>(at - other.at);
  }
  bool operator==(const UntouchedRun& other) const { return at == other.at; }
  bool operator!=(const UntouchedRun& other) const { return at != other.at; }
};

} // namespace scope_buffer

template <class S> class ScopeAllocator {
public:
  using value_type = S;
  template <class U> struct rebind {
    using other = ScopeAllocator<U>;
  };

  ScopeAllocator() noexcept = default;
  template <class U> ScopeAllocator(const ScopeAllocator<U>&) noexcept {}

  S* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(S)) {
      throw std::bad_array_new_length();
    }
    return static_cast<S*>(scope_buffer::allocateBytes(n * sizeof(S)));
  }
  void deallocate(S* p, size_t n) noexcept { scope_buffer::deallocateBytes(p, n * sizeof(S)); }

  template <class U> void construct(U*, scope_buffer::Untouched) noexcept {}
  template <class U, class... A> void construct(U* p, A&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
  }

  template <class U> bool operator==(const ScopeAllocator<U>&) const noexcept { return true; }
  template <class U> bool operator!=(const ScopeAllocator<U>&) const noexcept { return false; }
};

template <class S> using ScopeBuffer = std::vector<S, ScopeAllocator<S>>;

/// A buffer of `n` zeros; from zeroPageBytes on its pages stay untouched
/// until samples are written into them. Made in the library for the
/// sample types (int16_t, int32_t, uint32_t, float): its walk over the
/// untouched slots compiles to nothing there, where an unoptimised test
/// program's copy of it would step through every slot.
template <class S> ScopeBuffer<S> zeroScopeBuffer(size_t n);

/// `to` becomes a copy of `from`; a large buffer's blocks of zero bytes
/// are left as untouched pages.
template <class S> void copyScopeBuffer(ScopeBuffer<S>& to, const ScopeBuffer<S>& from) {
  if (from.size() < scope_buffer::zeroPageBytes / sizeof(S)) {
    to = from;
    return;
  }
  ScopeBuffer<S> copy = zeroScopeBuffer<S>(from.size());
  scope_buffer::copyNonZeroBlocks(copy.data(), from.data(), from.size() * sizeof(S));
  to.swap(copy);
}

} // namespace vextro
