#include "CoreModule/PidAdvisor/InitialCoefficients.hpp"

namespace vextro {
namespace impl {

std::vector<double> initialCoefficients(const DeviceParams& /*device*/, const PidAdvisorSettings& settings) {
  // A D-limit of 0 would leave the simplex without a scale in that direction.
  const double dLimit = settings.dLimitTimeConstant == 0 ? 1e-4 : settings.dLimitTimeConstant;
  const double terms[] = {settings.p, settings.i, settings.d, dLimit};
  std::vector<double> start;
  for (int bit = 0; bit < 4; ++bit) {
    if ((settings.mode >> bit) & 1) {
      start.push_back(terms[bit]);
    }
  }
  return start;
}

} // namespace impl
} // namespace vextro
