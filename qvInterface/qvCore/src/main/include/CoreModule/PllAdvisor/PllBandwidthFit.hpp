#pragma once
// The demodulator bandwidth the PLL coefficient search starts from: a
// quadratic fit a·x² + b·x + c of the target PLL bandwidth x, in segments by
// target, one list of segments per filter order (orders 1 to 8; any other
// order takes those of order 1).

#include <cstdint>

namespace vextro {
namespace impl {

/// 1.02 times the fit at the target, in the first segment that covers it (the
/// last segment at its largest target when none does). A fit not above 0
/// gives 1.02 times the previous segment's bandwidth at its largest target,
/// 10.2 Hz in the first segment.
double fittedDemodBandwidth(int64_t filterOrder, double targetBandwidth);

} // namespace impl
} // namespace vextro
