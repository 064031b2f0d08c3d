#pragma once
// The windows a spectrum processor used last, by (type, size), so a window
// is computed once while its pair stays among the ten most recently made.

#include "FFT/FFTWindow.hpp"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>

namespace vextro {

class FFTWindowCache {
public:
  static constexpr size_t capacity = 10;

  /// The cached window of the pair, else a new one (createFFTWindow, which
  /// throws for an unknown type); the oldest entry goes beyond capacity.
  std::shared_ptr<const FFTWindow> get(uint32_t type, size_t size);

private:
  struct Entry {
    uint32_t type;
    size_t size;
    std::shared_ptr<const FFTWindow> window;
  };
  std::list<Entry> m_entries;
};

} // namespace vextro
