/*
 * Shares windows by type and size, building one on a miss; a hit does not renew its entry, so the
 * one built earliest is dropped first once capacity is exceeded.
 */
#include "FFT/FFTWindowCache.hpp"

#include <algorithm>

namespace vextro {

std::shared_ptr<const FFTWindow> FFTWindowCache::get(uint32_t type, size_t size) {
  const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                  [&](const Entry& e) { return e.type == type && e.size == size; });
  if (found != m_entries.end()) {
    return found->window;
  }
  std::shared_ptr<const FFTWindow> window = createFFTWindow(type, size);
  m_entries.push_back(Entry{type, size, window});
  if (m_entries.size() > capacity) {
    m_entries.pop_front();
  }
  return window;
}

} // namespace vextro
