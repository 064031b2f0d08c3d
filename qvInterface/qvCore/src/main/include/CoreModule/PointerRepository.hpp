#pragma once
// Buffers a module hands out to callers. Whatever is still held when the
// module ends is logged as a leak and freed.

#include <cstddef>
#include <map>

namespace vextro {

class PointerRepository {
public:
  PointerRepository() = default;
  PointerRepository(const PointerRepository&) = delete;
  PointerRepository& operator=(const PointerRepository&) = delete;
  /// Logs "Memory leak detected: <n> pointers are still in repository on
  /// lifecycle end. Will be freed forcibly." at error level for n held
  /// buffers and frees them.
  ~PointerRepository();

  /// A new buffer of `bytes` bytes, held here until released; throws
  /// std::bad_alloc when none can be had.
  void* allocate(size_t bytes);
  /// Frees a buffer of this repository; any other address is ignored.
  void release(void* buffer);
  size_t size() const { return m_buffers.size(); }

private:
  std::map<void*, size_t> m_buffers;
};

} // namespace vextro
