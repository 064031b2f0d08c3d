#include "MatrixBalancing.hpp"

#include <cmath>

namespace vextro {
namespace control {

double balancingFactor(double column, double row) {
  if (column == 0.0 || row == 0.0 || !std::isfinite(column + row)) {
    return 1.0;
  }
  const double total = column + row;
  double factor = 1.0;
  while (column < row / 2) {
    factor *= 2;
    column *= 4;
  }
  while (column >= row * 2) {
    factor /= 2;
    column /= 4;
  }
  return (column + row) / factor < 0.95 * total ? factor : 1.0;
}

} // namespace control
} // namespace vextro
