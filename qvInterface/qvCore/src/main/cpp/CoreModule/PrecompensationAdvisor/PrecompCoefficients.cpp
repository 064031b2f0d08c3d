/*
 * Converts filter settings into the coefficients that the filters can hold, and back into the
 * settings those coefficients realise. Most of it rests on quantizeCoefficient(), which keeps an
 * 18-bit signed mantissa and picks the scale by magnitude. exponentialParameters() inverts
 * exponentialCoefficients(), so callers can write the realised pair back. No function keeps state.
 */
#include "CoreModule/PrecompensationAdvisor/PrecompCoefficients.hpp"

#include <algorithm>
#include <cmath>

namespace vextro {
namespace impl {

namespace {

constexpr double mantissaMin = -131072.0;
constexpr double mantissaMax = 131071.0;
/// -2N: the exponential filter's coefficient is held as alpha times this.
constexpr double alphaScale = -2.0 * blockLength;
constexpr int firBits = 15;
constexpr double firLimit = 4.0;
constexpr int64_t firSingleTaps = 8;

} // namespace

double quantizeCoefficient(double x) {
  if (std::isnan(x)) {
    return 0.0;
  }
  double scale = 0x1p17;
  if (x != 0.0) {
    // Kept in floating point: an infinite exponent has no integer.
    const double e = std::trunc(std::floor(-std::log2(std::fabs(x))) * 0.25);
    // For 0.01 the exponent is 1 and the scale 2^21, giving 20972 / 2^21, about 0.01000023. At
    // scale 2^17 positive values stop at 131071/131072, so beta stays below 1 and 1 - beta never
    // becomes zero.
    scale = e > 3 ? 0x1p29 : e < 0 ? 0x1p17 : std::ldexp(1.0, 17 + 4 * static_cast<int>(e));
  }
  // Saturated before it becomes an integer, so no value leaves the mantissa.
  return std::clamp(std::round(x * scale), mantissaMin, mantissaMax) / scale;
}

double roundToBits(int bits, double x) {
  const double scale = std::ldexp(1.0, bits);
  return std::round(x * scale) / scale;
}

ExponentialCoefficients exponentialCoefficients(double tau, double amplitude, double fs) {
  const double t = tau > 1e-32 ? tau : 1e-32;
  const double a = std::isnan(amplitude) ? 0.0 : amplitude <= -0.999999 ? -0.999999 : amplitude;
  const double c = 1.0 + a;
  double d = 1.0 - std::exp(-1.0 / (t * fs * c));
  if (d >= 0.999999) {
    d = 0.999999;
  }
  double g = alphaScale * d;
  if (g < -1.0) {
    g = -1.0;
    d = -1.0 / alphaScale;
  }
  const double k = a > 0.0 ? a / (c - d) : a / (c * (1.0 - d));
  double alpha = quantizeCoefficient(g) / alphaScale;
  // A zero alpha would make the logarithm in exponentialParameters() zero and the time constant
  // infinite.
  if (alpha == 0.0) {
    alpha = quantizeCoefficient(-1.0) / alphaScale;
  }
  return {alpha, quantizeCoefficient(k)};
}

ExponentialParameters exponentialParameters(const ExponentialCoefficients& coefficients, double fs) {
  const double alpha = coefficients.alpha;
  const double beta = coefficients.beta;
  // Beta has the sign of the amplitude, so its sign selects which of the two formulas for k to
  // invert.
  const double amplitude =
      beta >= 0.0 ? beta * (1.0 - alpha) / (1.0 - beta) : beta * (1.0 - alpha) / (beta * alpha + 1.0 - beta);
  const double timeConstant = -1.0 / ((1.0 + amplitude) * std::log(1.0 - alpha) * fs);
  return {timeConstant, amplitude};
}

double realisedHighpassTimeConstant(double tau, double fs) {
  // The upper bound keeps the quantized value at one step of 2^-29 or more, so h is not zero in
  // the division below.
  const double t = std::min(2.6844e8 / fs, std::max(2.083e-10, tau));
  const double h = quantizeCoefficient(1.0 / (2.0 * t * fs));
  return (1.0 / h) / (2.0 * fs);
}

double realisedBounceDelay(double delay, double fs) {
  return std::min(static_cast<double>(maxBounceDelaySamples), std::round(fs * delay)) / fs;
}

uint64_t bounceDelaySamples(double delay, double fs) {
  const double samples = std::round(delay * fs);
  // Written as a negation so that NaN gives 0 too.
  if (!(samples > 0.0)) {
    return 0;
  }
  return static_cast<uint64_t>(std::min(samples, static_cast<double>(maxBounceDelaySamples)));
}

std::vector<double> sanitizedFirCoefficients(const std::vector<double>& coefficients) {
  std::vector<double> out(coefficients);
  out.resize(firCoefficientCount, 0.0);
  for (double& c : out) {
    if (std::isnan(c)) {
      c = 0.0;
    } else if (c > firLimit) {
      c = firLimit;
    } else if (c < -firLimit) {
      c = -firLimit;
    } else {
      c = roundToBits(firBits, c);
    }
  }
  return out;
}

std::vector<double> firTaps(const std::vector<double>& coefficients) {
  std::vector<double> taps;
  taps.reserve(firSingleTaps + 2 * (firCoefficientCount - firSingleTaps));
  for (int64_t i = 0; i < firCoefficientCount; ++i) {
    const double c = static_cast<size_t>(i) < coefficients.size() ? coefficients[i] : 0.0;
    taps.push_back(c);
    // Later coefficients span two taps each: number 8 fills taps 8 and 9, number 9 fills taps 10
    // and 11.
    if (i >= firSingleTaps) {
      taps.push_back(c);
    }
  }
  return taps;
}

} // namespace impl
} // namespace vextro
