#include "CoreModule/Sweeper/SweepGridStep.hpp"

#include <algorithm>
#include <cmath>

namespace vextro {

double stepBeside(double value, double span, double upperLimit) {
  double delta = std::abs(value) * 0.01;
  if (delta == 0.0) {
    delta = std::max(std::abs(span) * 0.01, 1e-3);
  }
  // A device clamps a value above its range to the range's end, which near
  // the end would leave the grid node where it was.
  return value + delta > upperLimit ? value - delta : value + delta;
}

} // namespace vextro
