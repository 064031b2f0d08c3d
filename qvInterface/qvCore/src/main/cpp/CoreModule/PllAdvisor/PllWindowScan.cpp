/*
 * Slides the plant curve along the controller curve and looks for the first offset whose combined
 * phase margin exceeds a target. scanWindows moves the offset, and examineWindow rejects a window
 * by its end points before it searches for the 0 dB crossing.
 */
#include "CoreModule/PllAdvisor/PllWindowScan.hpp"

namespace vextro {
namespace impl {

// The plant curve needs at least two points, since the interpolation reads position kStar + 1.
PllWindow examineWindow(const PllCurve& controller, const PllCurve& plant, size_t s, double lowerTarget) {
  PllWindow result;
  const size_t last = plant.db.size() - 1;
  if (controller.degrees[s] + plant.degrees[last] + 180 > lowerTarget) {
    return result;
  }
  result.examined = true;
  if (controller.degrees[s + last] + plant.degrees[0] + 180 < lowerTarget) {
    return result;
  }
  if (plant.db[last] + controller.db[s] > 0 || plant.db[0] + controller.db[s + last] < 0) {
    return result;
  }
  result.passed = true;
  // Positions 0 and 1 are always taken, later ones with a smaller positive
  // sum, up to the first negative one.
  double best = 0.0;
  for (size_t k = 0; k < last; ++k) {
    const double sum = controller.db[s + k] + plant.db[k];
    if (result.kStar == 0 || (sum > 0 && sum < best)) {
      result.kStar = k;
      best = sum;
    }
    if (sum < 0) {
      break;
    }
  }
  const size_t j = s + result.kStar;
  const size_t k = result.kStar;
  const double pa = controller.degrees[j] + 180 + plant.degrees[k];
  const double pb = controller.degrees[j + 1] + 180 + plant.degrees[k + 1];
  const double sb = controller.db[j + 1] + plant.db[k + 1];
  // Interpolates the phase to where the gain sum reaches 0 dB. With best = 1, sb = -2, pa = 50 and
  // pb = 47 the margin is 50 - 3 * 1 / 3 = 49.
  result.margin = pa + (pb - pa) * best / (best - sb);
  return result;
}

PllWindowScan scanWindows(const PllCurve& controller, const PllCurve& plant, double lowerTarget) {
  PllWindowScan scan;
  const size_t width = plant.db.size();
  for (size_t s = 0; s + width <= controller.db.size(); ++s) {
    const PllWindow window = examineWindow(controller, plant, s, lowerTarget);
    scan.examined = scan.examined || window.examined;
    if (window.passed && window.margin > lowerTarget) {
      scan.winner = s;
      scan.kStar = window.kStar;
      return scan;
    }
  }
  return scan;
}

} // namespace impl
} // namespace vextro
