#pragma once
// The precompensation filter stages in both directions. Forward stages
// compute what the AWG's precompensation outputs, with the hardware's
// coefficient rounding and its blocks of blockLength samples; models
// describe the signal-path distortion a filter compensates, applied in
// floating point by applyFilter. Every stage starts from zero states at the
// wave's first sample and works in place.

#include "CoreModule/PrecompensationAdvisor/PrecompCoefficients.hpp"
#include "CoreNode/CoreAdvisorWave.hpp"

#include <vector>

namespace vextro {
namespace impl {

/// Numerator `b` and denominator `a`; entry k weighs the sample delayed by k.
struct FilterModel {
  std::vector<double> b;
  std::vector<double> a;
};

/// The recursive filter y_i = sum_k b_k x_(i-k) - sum_(k>=1) a_k y_(i-k),
/// samples before index 0 being absent. `a` and `b` are divided by a_0
/// first unless a_0 is 0 or 1; a_0 itself is never applied. Zero entries
/// cost nothing.
void applyFilter(std::vector<double> a, std::vector<double> b, AdvisorColumn& x);

/// High-pass compensation: every sample gains (2S - x_i) / (2 tau fs), S
/// the sum of the input up to the end of the sample's block.
void applyHighpass(AdvisorColumn& x, double tau, double fs);
/// Bounce compensation: adds `amplitude` times the input delayed by
/// bounceDelaySamples.
void applyBounce(AdvisorColumn& x, double delay, double amplitude, double fs);
/// One exponential filter as set (no realisation): two interleaved low-pass
/// states of the block means, each updated every other block.
void applyExponential(AdvisorColumn& x, double tau, double amplitude, double fs);

/// The exponential filter of applyExponential, block by block.
class ExponentialFilter {
public:
  ExponentialFilter(double tau, double amplitude, double fs);
  /// Filters the wave in place.
  void run(double* x, size_t n);
  /// The state for the next block, whose input has the mean `mean`.
  double advance(double mean);
  /// A sample x of a block becomes x + gain (state - x).
  double gain() const { return m_b; }

private:
  double m_a;
  double m_b;
  double m_states[stateCount] = {};
  // Means of the two blocks before the current one.
  double m_previous = 0.0;
  double m_beforePrevious = 0.0;
  size_t m_block = 0;
};

/// The filters one after the other, up to rounding: every filter maps a
/// block to p x + q and its mean alike, so the block's mean goes through
/// the filters and its samples take the composed map once.
void applyExponentials(AdvisorColumn& x, std::vector<ExponentialFilter> filters);

/// Gain 1 at zero frequency, about 1 + amplitude at high frequency.
FilterModel exponentialModel(const ExponentialCoefficients& coefficients);
/// The bilinear-transform form of s tau / (1 + s tau).
FilterModel highpassModel(double tau, double fs);
/// The echo 1 / (1 + amplitude z^-D).
FilterModel bounceModel(double delay, double amplitude, double fs);
/// The inverse of the FIR: ([1], the 72 taps).
FilterModel firModel(const std::vector<double>& coefficients);

} // namespace impl
} // namespace vextro
