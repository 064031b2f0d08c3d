#pragma once
// The number formats of the AWG output's precompensation filters and the
// settings the hardware realises from what a user asks for. Times are in
// seconds, `fs` is the sampling frequency in Hz.

#include <cstdint>
#include <vector>

namespace vextro {
namespace impl {

/// Samples per processing block of the filters.
constexpr int64_t blockLength = 8;
/// Interleaved low-pass states of one exponential filter.
constexpr int64_t stateCount = 2;
/// Coefficients of the FIR filter.
constexpr int64_t firCoefficientCount = 40;
/// The bounce filter's longest delay in samples.
constexpr int64_t maxBounceDelaySamples = 248;

/// An 18-bit signed mantissa over one of the scales 2^17, 2^21, 2^25 and
/// 2^29 chosen by magnitude; the mantissa saturates at -131072 and 131071.
/// NaN gives 0.
double quantizeCoefficient(double x);

/// `x` rounded to `bits` binary fractional digits, halves away from zero.
double roundToBits(int bits, double x);

/// The coefficient pair of one exponential filter as the hardware holds it.
struct ExponentialCoefficients {
  double alpha;
  double beta;
};

/// The pair realised for time constant `tau` and amplitude `amplitude`.
ExponentialCoefficients exponentialCoefficients(double tau, double amplitude, double fs);

/// The time constant and amplitude that a coefficient pair realises.
struct ExponentialParameters {
  double timeConstant;
  double amplitude;
};

ExponentialParameters exponentialParameters(const ExponentialCoefficients& coefficients, double fs);

/// The high-pass time constant the hardware realises for `tau`.
double realisedHighpassTimeConstant(double tau, double fs);

/// The bounce delay the hardware realises: whole samples, at most
/// maxBounceDelaySamples.
double realisedBounceDelay(double delay, double fs);

/// The delay in whole samples as the filters apply it (negative and NaN
/// give 0), never above maxBounceDelaySamples.
uint64_t bounceDelaySamples(double delay, double fs);

/// firCoefficientCount entries: missing ones 0, surplus dropped; NaN gives
/// 0, the others are held within [-4, 4] and rounded to 15 bits.
std::vector<double> sanitizedFirCoefficients(const std::vector<double>& coefficients);

/// The 72 taps of the FIR: coefficients 0 to 7 once, 8 to 39 twice in a row
/// (missing coefficients count as 0).
std::vector<double> firTaps(const std::vector<double>& coefficients);

} // namespace impl
} // namespace vextro
