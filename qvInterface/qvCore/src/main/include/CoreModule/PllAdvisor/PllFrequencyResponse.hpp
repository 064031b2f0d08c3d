#pragma once
// Frequency responses of the PLL loop model's transfer functions and of
// products of them (factor lists), and the searches built on them. f is in
// Hz and z = exp(j·2π·f·Ts) with the record's sample time Ts; phases in
// radians unless a name says degrees.

#include "CoreModule/PllAdvisor/PllTransferFunction.hpp"

#include <complex>
#include <vector>

namespace vextro {
namespace impl {

using PllComplexVector = std::vector<std::complex<double>>;

/// N(z)/D(z) for coefficient vectors of one length. Evaluated in z inside
/// and on the unit circle and in 1/z outside it, so that high powers of z
/// never overflow; an all-zero numerator gives 0.
std::complex<double> evaluateTransferFunction(const std::vector<double>& numerator,
                                              const std::vector<double>& denominator, std::complex<double> z);

std::complex<double> responseAt(const PllTransferFunction& f, double frequency);
/// One value per grid frequency, in grid order.
PllComplexVector frequencyResponse(const PllTransferFunction& f, const std::vector<double>& grid);

struct PllPolar {
  double magnitude = 1.0;
  double phase = 0.0;
};

/// Magnitude: product of |H_k|^e_k; phase: sum of e_k·arg(H_k) from the
/// principal values, not unwrapped.
PllPolar productResponseAt(const PllFactorList& factors, double frequency);
/// productResponseAt for every grid frequency; both vectors are cleared first.
void productResponse(const PllFactorList& factors, const std::vector<double>& grid,
                     std::vector<double>& magnitudes, std::vector<double>& phases);

/// Replaces the open loop L = magnitude·exp(j·phase) by L / (1 + L).
void closedLoopPolar(double& magnitude, double& phase);
/// closedLoopPolar for each pair of a magnitude and a phase.
void closedLoopPolarAll(std::vector<double>& magnitudes, std::vector<double>& phases);

/// L / (1 + L) of the factor product L at every grid frequency, from the
/// factors' own values: multiplied out, the loop's polynomials lose all
/// their digits near z = 1 once the filter order is high.
PllComplexVector closedLoopResponse(const PllFactorList& factors, const std::vector<double>& grid);

/// arg(value) in degrees.
std::vector<double> phasesDegrees(const PllComplexVector& values);
/// 20·log10|value|.
std::vector<double> magnitudesDb(const PllComplexVector& values);

// Scans of f = start, start + step, ... while f <= end: the first f whose
// magnitude is below `threshold`, or `end` when there is none.

/// |H| of the record.
double firstFrequencyBelow(const PllTransferFunction& f, double threshold, double start, double end,
                           double step);
/// |L / (1 + L)| of the factor product L.
double firstClosedLoopFrequencyBelow(const PllFactorList& factors, double threshold, double start, double end,
                                     double step);
/// |L| of the factor product L.
double firstOpenLoopFrequencyBelow(const PllFactorList& factors, double threshold, double start, double end,
                                   double step);

// Coarse-to-fine searches from 1e-4 Hz to 1 MHz, in 10 Hz steps first, then
// in steps ten times finer around the frequency found, six passes at most:
// where the magnitude first falls below `threshold`, to 1e-4 Hz. A
// magnitude already below at 1e-4 Hz gives 1e-4; one that stays above gives
// a little more than 1 MHz.

/// Of the record (scanned with its coefficients reversed, which keeps |H|
/// on the unit circle).
double crossoverFrequency(const PllTransferFunction& f, double threshold);
/// Of the closed loop L / (1 + L) of the factor product L.
double closedLoopCrossover(const PllFactorList& factors, double threshold);
/// Of the open loop, the factor product L itself.
double openLoopCrossover(const PllFactorList& factors, double threshold);

struct PllPhaseMargin {
  /// Degrees, in [-180, 180).
  double margin = 0.0;
  /// Hz.
  double frequency = 0.0;
};

/// 180 degrees plus the open-loop phase at the gain crossover, where |L|
/// first falls below 1.
PllPhaseMargin phaseMarginAtCrossover(const PllFactorList& factors);

} // namespace impl
} // namespace vextro
