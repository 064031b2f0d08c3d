/*
 * Builds the reference impedance curve of an open board from four measured points per board
 * revision. The gaps between neighbouring points are filled on a logarithmic scale, because the
 * values span several powers of ten.
 */
#include "CoreModule/Impedance/OpenReference.hpp"

#include <array>
#include <cmath>

namespace vextro {

namespace {

struct MeasuredPoint {
  size_t index;
  std::complex<double> impedance;
};

using MeasuredPoints = std::array<MeasuredPoint, 4>;

const MeasuredPoints revision13Points = {{
    {0, {27798438.482721, -6172510269.605996}},
    {1, {26214154.262683, -5821822426.363943}},
    {100, {243390.49966, -17926620.214892}},
    {200, {3408.314895, -53241.559252}},
}};

const MeasuredPoints revision14Points = {{
    {0, {98096604.616587, -5916279822.517369}},
    {1, {74480963.058932, -5582498263.20686}},
    {100, {303254.898441, -17228657.970168}},
    {200, {2141.626623, -51916.413982}},
}};

// Both ends must be positive. Halfway between 100 and 10000 lies 1000, not 5050.
double logInterpolate(double from, double to, double fraction) {
  return std::exp(std::log(from) + fraction * (std::log(to) - std::log(from)));
}

} // namespace

std::vector<std::complex<double>> ondraOpenReference(OpenReferenceBoard board) {
  const MeasuredPoints& points =
      board == OpenReferenceBoard::revision13 ? revision13Points : revision14Points;
  // Must reach past index 200, the last measured point. Entries beyond it would stay 0.
  std::vector<std::complex<double>> reference(kOpenReferencePoints);
  for (size_t k = 0; k + 1 < points.size(); ++k) {
    const MeasuredPoint& from = points[k];
    const MeasuredPoint& to = points[k + 1];
    reference[from.index] = from.impedance;
    // Empty between neighbouring indices such as 0 and 1. Between 100 and 200, index 150 gets the
    // fraction 0.5.
    for (size_t i = from.index + 1; i < to.index; ++i) {
      const double fraction =
          static_cast<double>(i - from.index) / static_cast<double>(to.index - from.index);
      // The imaginary parts are negative, so they are negated for the logarithm and back
      // afterwards.
      reference[i] = {logInterpolate(from.impedance.real(), to.impedance.real(), fraction),
                      -logInterpolate(-from.impedance.imag(), -to.impedance.imag(), fraction)};
    }
  }
  // The loop stores the start of each gap, which leaves the last point to be written here.
  reference[points.back().index] = points.back().impedance;
  return reference;
}

} // namespace vextro
