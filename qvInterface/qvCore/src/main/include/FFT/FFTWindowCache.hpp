#pragma once
// The windows a spectrum user has made lately, so that repeated spectra of
// one length reuse their coefficients: at most 10 (type, size) pairs, the
// oldest made dropped first.

#include "FFT/FFTWindow.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vextro {

class FFTWindowCache {
public:
  static constexpr size_t capacity = 10;

  /// The window `type` of `size` points, made on first use; an unknown type
  /// throws as createFFTWindow.
  std::shared_ptr<const FFTWindow> get(uint32_t type, size_t size);
  size_t size() const { return m_entries.size(); }

private:
  struct Entry {
    uint32_t type;
    size_t size;
    std::shared_ptr<const FFTWindow> window;
  };
  std::vector<Entry> m_entries;
};

} // namespace vextro
