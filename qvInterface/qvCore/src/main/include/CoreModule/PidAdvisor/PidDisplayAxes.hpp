#pragma once
// The frequency and time axes of the PID advisor's Bode and step displays.

#include "CoreModule/PidAdvisor/PidAdvisorSettings.hpp"

#include <vector>

namespace vextro {
namespace impl {

struct PidDisplayAxes {
  /// 500 logarithmically spaced frequencies, Hz.
  std::vector<double> frequencies;
  /// 250 linearly spaced times, s.
  std::vector<double> times;
};

/// In advanced mode the bounds are the settings' display ranges; otherwise
/// they follow from the closed-loop bandwidth (Hz), the device's highest
/// model frequency, the loop's dead time and its time-constant sum.
PidDisplayAxes computeAxes(const PidAdvisorSettings& settings, double bandwidth, double maxFrequency,
                           double deadTime, double timeConstant);

} // namespace impl
} // namespace vextro
