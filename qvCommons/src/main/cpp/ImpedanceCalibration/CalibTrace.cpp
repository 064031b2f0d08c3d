/*
 * Creates a trace whose frequencies and data points all start as NaN, and prepares its
 * interpolators from the finished lists.
 */
#include "ImpedanceCalibration/CalibTrace.hpp"

#include <limits>

namespace vextro {

CalibTrace::CalibTrace(std::string name, size_t points)
    : name(std::move(name)), frequency(points, std::numeric_limits<double>::quiet_NaN()) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (auto& list : data) {
    list.assign(points, Complex(nan, nan));
  }
}

// Each interpolated list has to be at least as long as the frequency list.
void CalibTrace::prepareInterpolators() {
  for (size_t k = 0; k < interpolators.size(); ++k) {
    interpolators[k].computeSlopes(frequency, data[kInterpolatedCalibDataLists[k]]);
  }
}

} // namespace vextro
