/*
 * Converts between a demodulator filter's time constant, 3 dB bandwidth and noise-equivalent
 * bandwidth, and gives the settling time for a wanted inaccuracy. The results come from constant
 * tables indexed by the filter order, the one piece of object state read here. Conversions between
 * time constant and bandwidth share a single formula, while settling interpolates between
 * tabulated knots. Orders above 8 throw throughout; order 0 works for the bandwidth methods but
 * has no settling row and throws there.
 */
#include "DemodulatorFilter.hpp"

#include "QVException.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace vextro {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kFloor = 1e-15;
constexpr uint64_t kMaxOrder = 8;

// sqrt(2^(1/n) - 1) to 15 digits; order 0 is a plain pass.
constexpr std::array<double, kMaxOrder + 1> kFactor3dB = {1,
                                                          1,
                                                          0.643594252905583,
                                                          0.509824528533959,
                                                          0.434979442046082,
                                                          0.385614256734674,
                                                          0.349945779099238,
                                                          0.322629065141088,
                                                          0.300845030979835};

// Used as listed: the higher orders are no closed series.
constexpr std::array<double, kMaxOrder + 1> kFactorNEBW = {1,
                                                           1.570796326794897,
                                                           0.785398163397448,
                                                           0.589048622548086,
                                                           0.490873852123405,
                                                           0.429512264413489,
                                                           0.386562922927733,
                                                           0.354349660176354,
                                                           0.329039104803442};

// Settling: -ln(inaccuracy) at the knots, and the time in time constants that
// n cascaded stages need to get there (row n-1).
constexpr std::array<double, 8> kKnots = {0.5, 1, 2, 4, 8, 16, 20, 30};
// A single stage settles as exp(-t), so the first row repeats the knots. Columns must stay aligned
// with kKnots.
constexpr std::array<std::array<double, 8>, kMaxOrder> kSettling = {{
    {0.5, 1, 2, 4, 8, 16, 20, 30},
    {1.358, 2.147, 3.505, 5.937, 10.44, 19.0, 23.19, 33.5},
    {2.261, 3.259, 4.878, 7.631, 12.52, 21.54, 25.89, 36.58},
    {3.182, 4.352, 6.187, 9.208, 14.43, 23.85, 28.35, 39.31},
    {4.114, 5.434, 7.457, 10.71, 16.23, 26.02, 30.65, 41.7},
    {5.054, 6.509, 8.698, 12.17, 17.95, 28.08, 32.83, 44.34},
    {5.999, 7.576, 9.919, 13.58, 19.62, 30.05, 34.92, 46.77},
    {6.948, 8.639, 11.12, 14.97, 21.24, 31.97, 36.95, 48.85},
}};

[[noreturn]] void throwIllegalOrder() {
  QV_THROW(QVAPIException("Illegal order for demodulator."));
}

// Written out so that a NaN argument stays NaN instead of becoming the floor.
double overTwoPi(double factor, double x) {
  // Time constant times bandwidth equals factor / (2 pi), so one formula serves both directions:
  // at order 1, 1 s gives 0.159 Hz and 0.159 Hz gives 1 s back. Zero or negative x is raised to
  // the floor, which keeps the result finite.
  return factor / (((x < kFloor ? kFloor : x) * 2) * kPi);
}

} // namespace

double DemodulatorFilter::factor3dB() const {
  if (m_order > kMaxOrder) {
    throwIllegalOrder();
  }
  return kFactor3dB[m_order];
}

double DemodulatorFilter::factorNEBW() const {
  if (m_order > kMaxOrder) {
    throwIllegalOrder();
  }
  return kFactorNEBW[m_order];
}

double DemodulatorFilter::tcToBw3dB(double tc) const {
  return overTwoPi(factor3dB(), tc);
}
double DemodulatorFilter::bw3dBToTc(double bw) const {
  return overTwoPi(factor3dB(), bw);
}
double DemodulatorFilter::tcToBwNEBW(double tc) const {
  return overTwoPi(factorNEBW(), tc);
}
double DemodulatorFilter::bwNEBWToTc(double bw) const {
  return overTwoPi(factorNEBW(), bw);
}
// The time constant cancels out, leaving the ratio of the two factors, 1.5708 at order 1. No floor
// applies, so a bandwidth of 0 stays 0.
double DemodulatorFilter::bw3dBToBwNEBW(double bw) const {
  return (bw * factorNEBW()) / factor3dB();
}

// Result is in time constants. For order 2 and inaccuracy 0.01, v is 4.605, between knots 4 and 8,
// so t is 0.849 and the result 10.44 + 0.849 * (5.937 - 10.44), about 6.62.
double DemodulatorFilter::settlingFactor(double inaccuracy) const {
  if (m_order < 1 || m_order > kMaxOrder) {
    throwIllegalOrder();
  }
  const auto& row = kSettling[m_order - 1];
  // The floor turns zero and negative inaccuracies into v = 34.5, past the last knot. The argument
  // order matters: std::max returns its first argument when that is NaN.
  const double v = -std::log(std::max(inaccuracy, kFloor));
  // NaN compares as not below any knot and lands on the last entry.
  size_t k = 0;
  while (k < kKnots.size() && !(v < kKnots[k])) {
    ++k;
  }
  if (k == kKnots.size()) {
    return row.back();
  }
  // Inaccuracies above about 0.607 fall below the first knot and get the first entry, without
  // extrapolation.
  if (k == 0) {
    return row.front();
  }
  const double t = (v - kKnots[k]) / (kKnots[k - 1] - kKnots[k]);
  return row[k] + t * (row[k - 1] - row[k]);
}

} // namespace vextro
