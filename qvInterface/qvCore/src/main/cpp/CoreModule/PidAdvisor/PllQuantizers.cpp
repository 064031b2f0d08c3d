/*
 * Snaps PLL gains in place onto a two- or three-step grid, with narrow steps for small values and
 * wide ones for large. The three functions share one shape and no state: input below 1e-20,
 * negative values included, becomes 0, other tiny values rise to the minimum, and large ones stop
 * at the maximum.
 */
#include "CoreModule/PidAdvisor/PllQuantizers.hpp"

#include <cmath>

namespace vextro {
namespace impl {

// std::round rounds half away from zero, as the register conversion does.
// Every comparison is false for NaN, so NaN falls through to the maximum.

void quantizePllP(double& x) {
  // A fine step is 1 / kScale. kMinimum is one such step, kFineLimit is 131071 of them, and
  // kMaximum is 131071 steps of 256 / kScale.
  constexpr double kScale = 920.35;
  constexpr double kMinimum = 0.0010865431629271472;
  constexpr double kFineLimit = 142.4142989080241;
  constexpr double kMaximum = 36458.06052045417;
  if (x < 1e-20) {
    x = 0;
  } else if (x < kMinimum) {
    // Raised, not rounded, so a small nonzero gain does not turn into 0.
    x = kMinimum;
  } else if (x <= kFineLimit) {
    x = std::round(kScale * x) / kScale;
  } else if (x <= kMaximum) {
    x = std::round(kScale * x / 256) * 256 / kScale;
  } else {
    x = kMaximum;
  }
}

void quantizePllI(double& x) {
  constexpr double kScale = 1.02322;
  constexpr double kMinimum = 1.4912520340200542e-5;
  constexpr double kFineLimit = 1.9546138660307655;
  constexpr double kMiddleLimit = 128096.59701725924;
  constexpr double kMaximum = 8198182.209104591;
  if (x < 1e-20) {
    x = 0;
  } else if (x < kMinimum) {
    x = kMinimum;
  } else if (x < kFineLimit) {
    // The divisor is kScale * 65536. For x = 1 the product 67057.74592 rounds to 67058, which
    // gives about 1.0000038.
    x = std::round(kScale * x * 65536) / 67057.74592;
  } else if (x <= kMiddleLimit) {
    x = std::round(kScale * x) / kScale;
  } else if (x < kMaximum) {
    x = std::round(kScale * x / 64) * 64 / kScale;
  } else {
    x = kMaximum;
  }
}

void quantizePllD(double& x) {
  constexpr double kScale = 6.7815271e9;
  constexpr double kMinimum = 5.760133289152527e-13;
  constexpr double kFineLimit = 3.774960952379e-8;
  constexpr double kMaximum = 1.932765261676828e-5;
  if (x < 1e-20) {
    x = 0;
  } else if (x < kMinimum) {
    x = kMinimum;
  } else if (x < kFineLimit) {
    // The divisor is kScale * 256, so steps here are 256 times finer than in the next branch.
    x = std::round(kScale * x * 256) / 1.7360709376e12;
  } else if (x <= kMaximum) {
    x = std::round(kScale * x) / kScale;
  } else {
    x = kMaximum;
  }
}

} // namespace impl
} // namespace vextro
