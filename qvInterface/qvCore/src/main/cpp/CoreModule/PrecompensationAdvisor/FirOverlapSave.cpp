#include "CoreModule/PrecompensationAdvisor/FirOverlapSave.hpp"

#include "FFT/FFTWPlan.hpp"

#include <algorithm>
#include <cstddef>

namespace vextro {
namespace impl {

size_t overlapSaveLength(size_t taps) {
  // For 72 taps blocks of 1024 to 4096 took about the same and longer ones
  // more; 1024 keeps a block's buffers in the first-level cache.
  size_t n = 1024;
  while (n < 8 * taps) {
    n *= 2;
  }
  return n;
}

bool convolveOverlapSave(const std::vector<double>& b, AdvisorColumn& x) {
  const size_t n = overlapSaveLength(b.size());
  const size_t overlap = b.size() - 1;
  const size_t step = n - overlap;
  FFTWRealToComplex forward;
  FFTWComplexToReal inverse;
  forward.setSize(n);
  inverse.setSize(n);
  if (forward.size() != n || inverse.size() != n) {
    return false;
  }
  // The taps scaled by 1/n, as the inverse is n times the inverse transform.
  std::fill(forward.input.begin(), forward.input.end(), 0.0);
  for (size_t k = 0; k < b.size(); ++k) {
    forward.input[k] = b[k] / static_cast<double>(n);
  }
  forward.execute();
  const FFTWComplexVector response = forward.output;
  // The input of a block: the `overlap` inputs before it, then its own.
  std::fill(forward.input.begin(), forward.input.end(), 0.0);
  for (size_t start = 0; start < x.size(); start += step) {
    const size_t count = std::min(step, x.size() - start);
    const auto first = x.begin() + static_cast<ptrdiff_t>(start);
    const auto own = forward.input.begin() + static_cast<ptrdiff_t>(overlap);
    std::copy(first, first + static_cast<ptrdiff_t>(count), own);
    std::fill(own + static_cast<ptrdiff_t>(count), forward.input.end(), 0.0);
    forward.execute();
    for (size_t k = 0; k < response.size(); ++k) {
      inverse.input[k] = forward.output[k] * response[k];
    }
    inverse.execute();
    const auto outputs = inverse.output.begin() + static_cast<ptrdiff_t>(overlap);
    std::copy(outputs, outputs + static_cast<ptrdiff_t>(count), first);
    // The real-to-complex plan leaves its input alone: its last inputs come before the next block.
    std::copy(forward.input.end() - static_cast<ptrdiff_t>(overlap), forward.input.end(), forward.input.begin());
  }
  return true;
}

} // namespace impl
} // namespace vextro
