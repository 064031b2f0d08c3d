#include "FFT/FFTWindowCache.hpp"

namespace vextro {

std::shared_ptr<const FFTWindow> FFTWindowCache::get(uint32_t type, size_t size) {
  for (const Entry& entry : m_entries) {
    if (entry.type == type && entry.size == size) {
      return entry.window;
    }
  }
  std::shared_ptr<const FFTWindow> window = createFFTWindow(type, size);
  m_entries.push_back(Entry{type, size, window});
  if (m_entries.size() > capacity) {
    m_entries.erase(m_entries.begin());
  }
  return window;
}

} // namespace vextro
