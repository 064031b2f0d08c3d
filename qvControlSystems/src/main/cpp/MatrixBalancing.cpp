#include "MatrixBalancing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vextro {
namespace control {

namespace {

// The powers of two a double holds.
constexpr long double kLargestFactor = 0x1p1023L;
constexpr long double kSmallestFactor = 0x1p-1074L;

// The power of two that brings column·f² within a factor of 2 of row.
// Beyond an eighth of the largest double the doubling steps would overflow
// in double; the same exact steps then run in the wider type.
template <typename Real> double factorFor(Real column, Real row) {
  const Real total = column + row;
  Real factor = 1;
  Real scaled = column;
  while (scaled < row / 2) {
    factor *= 2;
    scaled *= 4;
  }
  while (scaled >= row * 2) {
    factor /= 2;
    scaled /= 4;
  }
  if (factor > 0 && factor <= kLargestFactor) {
    return (scaled + row) / factor < Real(0.95) * total ? static_cast<double>(factor) : 1.0;
  }
  // A factor no double holds (norms over 2^2000 apart): the nearest one.
  const long double clamped = std::clamp(static_cast<long double>(factor), kSmallestFactor, kLargestFactor);
  const long double sum =
      static_cast<long double>(column) * clamped + static_cast<long double>(row) / clamped;
  return sum < 0.95L * static_cast<long double>(total) ? static_cast<double>(clamped) : 1.0;
}

} // namespace

double balancingFactor(double column, double row) {
  if (column == 0.0 || row == 0.0 || !std::isfinite(column + row)) {
    return 1.0;
  }
  if (std::max(column, row) > std::numeric_limits<double>::max() / 8) {
    return factorFor<long double>(column, row);
  }
  return factorFor<double>(column, row);
}

} // namespace control
} // namespace vextro
