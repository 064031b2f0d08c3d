#pragma once
// A long FIR filter over a long wave by overlap-save: each block of the
// wave goes through FFTW with the taps' spectrum, which takes a fraction of
// the multiplications of the direct sums once there are dozens of taps.

#include "CoreNode/CoreAdvisorWave.hpp"

#include <vector>

namespace vextro {
namespace impl {

/// The transform length for `taps` taps: the outputs of a block are that
/// length less the taps and one.
size_t overlapSaveLength(size_t taps);

/// x_i = sum_k b_k x_(i-k) in place, samples before index 0 being absent;
/// the sums differ from the direct ones by rounding only. False, with `x`
/// unchanged, where FFTW gives no plan for the length.
bool convolveOverlapSave(const std::vector<double>& b, AdvisorColumn& x);

} // namespace impl
} // namespace vextro
