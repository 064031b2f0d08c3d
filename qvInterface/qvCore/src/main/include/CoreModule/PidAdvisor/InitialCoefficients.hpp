#pragma once
// The optimiser's start vector for advise.

#include "CoreModule/PidAdvisor/DeviceParams.hpp"
#include "CoreModule/PidAdvisor/PidAdvisorSettings.hpp"

#include <vector>

namespace vextro {
namespace impl {

/// For each bit 0 to 3 of settings.mode that is set, in that order: p, i,
/// d, dLimitTimeConstant (1e-4 in place of exactly 0).
std::vector<double> initialCoefficients(const DeviceParams& device, const PidAdvisorSettings& settings);

} // namespace impl
} // namespace vextro
