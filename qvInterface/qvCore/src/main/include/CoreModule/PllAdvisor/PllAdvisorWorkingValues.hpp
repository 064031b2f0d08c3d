#pragma once
// The values the PLL advisor calculates with, in loop units (Hz, seconds,
// degrees), and its two calculations: the coefficient search for a target
// bandwidth and the response of the present coefficients. Both run on the
// module thread, without a lock: parameters change only between run steps.

#include <cstdint>
#include <vector>

namespace vextro {
namespace impl {

struct PllAdvisorWorkingValues {
  /// Chooses the demodulator bandwidth, the rate and kp and ki for the
  /// target bandwidth and the filter order (an order outside 1 to 8 becomes
  /// 1 with a warning); kd becomes 0. A plant without a usable crossover
  /// keeps kp and ki, logs a warning and sets searchFailed.
  void searchCoefficients();
  /// The closed-loop Bode curve, the PLL bandwidth, the phase margin at the
  /// gain crossover and the stable flag of the present values. An order
  /// outside 0 to 8 becomes 1 with a warning.
  void calculateResponse();

  double targetBandwidth = 10000.0;
  int64_t filterOrder = 1;
  double minStablePhaseMargin = 60.0;
  double demodBandwidth = 20000.0;
  double kp = 1.0;
  double ki = 0.0;
  double kd = 0.0;
  /// 14062500 Hz / 2^rateIndex once set.
  double rate = 0.0;
  uint64_t rateIndex = 0;

  double pllBandwidth = 0.0;
  double phaseMargin = 0.0;
  double phaseMarginFreq = 0.0;
  uint8_t stableFlag = 0;
  std::vector<double> bodeGrid;
  std::vector<double> bodeReal;
  std::vector<double> bodeImag;
  /// Set by a search that found no usable crossover; the advisor reports the
  /// target as failed at the next publication.
  bool searchFailed = false;
};

} // namespace impl
} // namespace vextro
