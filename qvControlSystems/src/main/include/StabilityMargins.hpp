#pragma once
// Gain and phase margins of a loop transfer function, found through the
// roots of its crossover polynomials; delays count by their Padé
// approximant (continuous) or as whole samples (discrete).

#include "PolynomialHelpers.hpp"
#include "TransferFn.hpp"

#include <vector>

namespace vextro {
namespace control {

struct StabilityMargins {
  /// No phase margin is negative.
  bool stable = false;
  /// 1/|H| at the phase crossovers.
  std::vector<double> gainMargins;
  /// Phase of H plus 180°, in degrees within (-180, 180], at the gain crossovers.
  std::vector<double> phaseMargins;
  /// rad/s.
  std::vector<double> gainMarginFreqs;
  std::vector<double> phaseMarginFreqs;
};

/// Every margin found.
StabilityMargins margins(const TransferFn& G);
/// One margin of each kind: the gain margin nearest 0 dB and the smallest
/// phase margin; +inf with frequency NaN where there is none.
StabilityMargins margin(const TransferFn& G);

/// Gain margins at the real positive candidate frequencies where P's value
/// is a negative real; margins of at least 1 first. Leaves the outputs
/// alone when there is none.
void collectGainMargins(const ComplexVector& candidates, const TransferFn& P, std::vector<double>& marginsOut,
                        std::vector<double>& freqsOut);
/// Phase margins at the real positive candidate frequencies, appended.
void collectPhaseMargins(const ComplexVector& candidates, const TransferFn& P,
                         std::vector<double>& marginsOut, std::vector<double>& freqsOut);

} // namespace control
} // namespace vextro
