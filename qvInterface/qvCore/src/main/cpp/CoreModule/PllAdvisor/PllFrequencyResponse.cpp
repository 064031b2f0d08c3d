/*
 * Evaluates z-domain transfer functions on the unit circle and searches the resulting curves for
 * the frequency where the magnitude first drops below a threshold. responseAt turns a frequency
 * into z; the grid functions and the searches are built on it, the searches by way of scanBelow.
 * An open loop is a list of factors with exponents, combined in polar form, and closedLoopPolar
 * turns its value G into G / (1 + G). Angles are in radians until a result is converted to
 * degrees. No state is kept between calls.
 */
#include "CoreModule/PllAdvisor/PllFrequencyResponse.hpp"

#include <boost/math/constants/constants.hpp>

#include <algorithm>
#include <cmath>

namespace vextro {
namespace impl {

namespace {

constexpr double kResponsePi = boost::math::double_constants::pi;
constexpr double kCrossoverStart = 1e-4;
constexpr double kCrossoverEnd = 1e6;
constexpr double kCrossoverFirstStep = 10.0;
// The passes step by 10, 1, 0.1, 0.01, 0.001 and 0.0001, so the last one resolves kCrossoverStart,
// which coarseToFine also uses as its tolerance.
constexpr int kCrossoverPasses = 6;

/// z^n for n >= 0 by repeated squaring; negative n as 1 / z^-n.
std::complex<double> integerPower(std::complex<double> z, long n) {
  if (n < 0) {
    return 1.0 / integerPower(z, -n);
  }
  std::complex<double> result = 1.0;
  // For n = 5, binary 101, the result collects z and z^4. n = 0 leaves it at 1, even for z = 0.
  while (n > 0) {
    if ((n & 1) != 0) {
      result *= z;
    }
    z *= z;
    n >>= 1;
  }
  return result;
}

/// The non-zero part [first, last] of a coefficient vector; empty when
/// first > last.
struct NonZeroSpan {
  long first;
  long last;
  bool empty() const { return first > last; }
};

// {0, 3, 0, 5, 0} gives [1, 3]; zeros in between stay. Without a non-zero coefficient both
// searches run through and give [size, -1], which empty() reports.
NonZeroSpan nonZeroSpan(const std::vector<double>& v) {
  const auto nonZero = [](double c) { return c != 0.0; };
  const long size = static_cast<long>(v.size());
  const long first = std::find_if(v.begin(), v.end(), nonZero) - v.begin();
  const long last = size - 1 - (std::find_if(v.rbegin(), v.rend(), nonZero) - v.rbegin());
  return {first, last};
}

// Takes v[last] as the constant term: {2, 3} at x = 10 gives 23. The caller must make up for the
// zeros cut off after last.
std::complex<double> forwardHorner(const std::vector<double>& v, NonZeroSpan span, std::complex<double> x) {
  std::complex<double> value = 0.0;
  for (long k = span.first; k <= span.last; ++k) {
    value = value * x + v[static_cast<size_t>(k)];
  }
  return value;
}

// Takes v[first] as the constant term: {2, 3} at x = 10 gives 32. The caller must make up for the
// zeros cut off before first.
std::complex<double> reversedHorner(const std::vector<double>& v, NonZeroSpan span, std::complex<double> x) {
  std::complex<double> value = 0.0;
  for (long k = span.last; k >= span.first; --k) {
    value = value * x + v[static_cast<size_t>(k)];
  }
  return value;
}

// Returns the first grid point whose magnitude is below threshold, or end when none is. Points are
// computed from i instead of being summed up, so rounding errors do not accumulate. step must be
// positive, and a dip between two points goes unnoticed.
template <class Magnitude>
double scanBelow(Magnitude magnitude, double threshold, double start, double end, double step) {
  for (long i = 0;; ++i) {
    const double f = start + static_cast<double>(i) * step;
    if (!(f <= end)) {
      return end;
    }
    if (magnitude(f) < threshold) {
      return f;
    }
  }
}

// Narrows the crossing by a factor of ten per pass. For a curve that falls below the threshold at
// 1234.56789, the passes find 1240.0001, 1235.0001, 1234.6001, 1234.5701, 1234.5681 and 1234.5679.
// If the curve stays above, each pass returns its upper end and the result lands just above
// kCrossoverEnd.
template <class Scan> double coarseToFine(Scan scan) {
  double lower = kCrossoverStart;
  double upper = kCrossoverEnd;
  double step = kCrossoverFirstStep;
  double found = lower;
  for (int pass = 0; pass < kCrossoverPasses; ++pass) {
    found = scan(lower, upper, step);
    // The first point of the range is already below the threshold, so there is nothing left to
    // refine.
    if (std::abs(found - lower) < kCrossoverStart) {
      return lower;
    }
    // The crossing lies within the old step before found. The upper end goes one new step past
    // found, so that rounding cannot push found out of the range.
    lower = std::max(found - step, kCrossoverStart);
    step /= 10;
    upper = found + step;
  }
  return found;
}

} // namespace

// Index k stands for z^-k in both lists, so lists of equal length read as polynomials with the
// highest power first. Horner's scheme runs in z inside the unit circle and in 1 / z outside, so
// it never multiplies by a base larger than 1 in magnitude. The denominator needs a non-zero
// coefficient.
std::complex<double> evaluateTransferFunction(const std::vector<double>& numerator,
                                              const std::vector<double>& denominator,
                                              std::complex<double> z) {
  const NonZeroSpan n = nonZeroSpan(numerator);
  if (n.empty()) {
    return 0.0;
  }
  const NonZeroSpan d = nonZeroSpan(denominator);
  const long length = static_cast<long>(numerator.size());
  if (std::abs(z) <= 1.0) {
    // {1, 0} over {1, -0.5} at z = 1 has trailingN 1 and trailingD 0, hence 1 * z / 0.5 = 2.
    // length cancels out of the difference.
    const long trailingN = length - 1 - n.last;
    const long trailingD = length - 1 - d.last;
    return forwardHorner(numerator, n, z) * integerPower(z, trailingN - trailingD) /
           forwardHorner(denominator, d, z);
  }
  const std::complex<double> w = 1.0 / z;
  return reversedHorner(numerator, n, w) * integerPower(w, n.first - d.first) /
         reversedHorner(denominator, d, w);
}

std::complex<double> responseAt(const PllTransferFunction& f, double frequency) {
  const std::complex<double> z = std::polar(1.0, 2 * kResponsePi * frequency * f.sampleTime);
  return evaluateTransferFunction(f.numerator, f.denominator, z);
}

PllComplexVector frequencyResponse(const PllTransferFunction& f, const std::vector<double>& grid) {
  PllComplexVector values;
  values.reserve(grid.size());
  for (double frequency : grid) {
    values.push_back(responseAt(f, frequency));
  }
  return values;
}

// Adds up the phases of the factors without wrapping the sum: two factors at -150 degrees give
// -300, not 60. Callers that need one turn wrap it themselves.
PllPolar productResponseAt(const PllFactorList& factors, double frequency) {
  PllPolar product;
  for (const PllTransferFactor& factor : factors) {
    const std::complex<double> h = responseAt(factor.function, frequency);
    const auto exponent = static_cast<double>(factor.exponent);
    product.magnitude *= std::pow(std::abs(h), exponent);
    product.phase += exponent * std::atan2(h.imag(), h.real());
  }
  return product;
}

void productResponse(const PllFactorList& factors, const std::vector<double>& grid,
                     std::vector<double>& magnitudes, std::vector<double>& phases) {
  magnitudes.clear();
  phases.clear();
  for (double frequency : grid) {
    const PllPolar value = productResponseAt(factors, frequency);
    magnitudes.push_back(value.magnitude);
    phases.push_back(value.phase);
  }
}

// Overwrites both arguments: magnitude 1 at phase 0 becomes 0.5 at phase 0. The phase comes back
// from atan2, so whole turns of the open-loop phase are lost.
void closedLoopPolar(double& magnitude, double& phase) {
  const std::complex<double> open = std::polar(magnitude, phase);
  const std::complex<double> closed = open / (1.0 + open);
  magnitude = std::abs(closed);
  phase = std::atan2(closed.imag(), closed.real());
}

void closedLoopPolarAll(std::vector<double>& magnitudes, std::vector<double>& phases) {
  for (size_t i = 0; i < magnitudes.size() && i < phases.size(); ++i) {
    closedLoopPolar(magnitudes[i], phases[i]);
  }
}

PllComplexVector closedLoopResponse(const PllFactorList& factors, const std::vector<double>& grid) {
  std::vector<double> magnitudes;
  std::vector<double> phases;
  productResponse(factors, grid, magnitudes, phases);
  closedLoopPolarAll(magnitudes, phases);
  PllComplexVector values;
  values.reserve(grid.size());
  for (size_t i = 0; i < magnitudes.size(); ++i) {
    values.push_back(std::polar(magnitudes[i], phases[i]));
  }
  return values;
}

std::vector<double> phasesDegrees(const PllComplexVector& values) {
  std::vector<double> degrees;
  degrees.reserve(values.size());
  for (const std::complex<double>& v : values) {
    degrees.push_back(std::atan2(v.imag(), v.real()) / kResponsePi * 180);
  }
  return degrees;
}

// A magnitude of 10 gives 20 dB; 0 gives minus infinity.
std::vector<double> magnitudesDb(const PllComplexVector& values) {
  std::vector<double> db;
  db.reserve(values.size());
  for (const std::complex<double>& v : values) {
    db.push_back(20 * std::log10(std::abs(v)));
  }
  return db;
}

double firstFrequencyBelow(const PllTransferFunction& f, double threshold, double start, double end,
                           double step) {
  return scanBelow([&](double frequency) { return std::abs(responseAt(f, frequency)); }, threshold, start,
                   end, step);
}

double firstClosedLoopFrequencyBelow(const PllFactorList& factors, double threshold, double start, double end,
                                     double step) {
  const auto closedMagnitude = [&](double frequency) {
    PllPolar value = productResponseAt(factors, frequency);
    closedLoopPolar(value.magnitude, value.phase);
    return value.magnitude;
  };
  return scanBelow(closedMagnitude, threshold, start, end, step);
}

double firstOpenLoopFrequencyBelow(const PllFactorList& factors, double threshold, double start, double end,
                                   double step) {
  return scanBelow([&](double frequency) { return productResponseAt(factors, frequency).magnitude; },
                   threshold, start, end, step);
}

// Reverses a copy, so f keeps its order. With real coefficients and z on the unit circle,
// reversing a list leaves its magnitude the same up to rounding.
double crossoverFrequency(const PllTransferFunction& f, double threshold) {
  PllTransferFunction reversed = f;
  std::reverse(reversed.numerator.begin(), reversed.numerator.end());
  std::reverse(reversed.denominator.begin(), reversed.denominator.end());
  return coarseToFine([&](double start, double end, double step) {
    return firstFrequencyBelow(reversed, threshold, start, end, step);
  });
}

double closedLoopCrossover(const PllFactorList& factors, double threshold) {
  return coarseToFine([&](double start, double end, double step) {
    return firstClosedLoopFrequencyBelow(factors, threshold, start, end, step);
  });
}

double openLoopCrossover(const PllFactorList& factors, double threshold) {
  return coarseToFine([&](double start, double end, double step) {
    return firstOpenLoopFrequencyBelow(factors, threshold, start, end, step);
  });
}

PllPhaseMargin phaseMarginAtCrossover(const PllFactorList& factors) {
  PllPhaseMargin result;
  result.frequency = openLoopCrossover(factors, 1.0);
  const double phase = productResponseAt(factors, result.frequency).phase;
  // Wraps the phase into [0, 2 pi) before taking off half a turn, as the summed phase can span
  // several turns. -135 degrees becomes 225 and a margin of 45; -200 becomes 160 and a margin of
  // -20.
  result.margin =
      (phase - 2 * kResponsePi * std::floor(phase / (2 * kResponsePi)) - kResponsePi) * 180 / kResponsePi;
  return result;
}

} // namespace impl
} // namespace vextro
