/*
 * Chooses the frequency and time points at which a response is calculated and shown. In advanced
 * mode the user's bounds are put in order and used; otherwise both spans follow from the loop's
 * bandwidth, time constants and dead time.
 */
#include "CoreModule/PidAdvisor/PidDisplayAxes.hpp"

#include "PolynomialHelpers.hpp"

#include <boost/math/constants/constants.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vextro {
namespace impl {

namespace {

constexpr size_t kPidBodePoints = 500;
constexpr size_t kPidStepPoints = 250;

// Ordered bounds; equal ones open up to 1.1 times the stop value.
std::pair<double, double> pidDisplayRange(double start, double stop) {
  if (start == stop) {
    return {start, 1.1 * stop};
  }
  return {std::min(start, stop), std::max(start, stop)};
}

} // namespace

PidDisplayAxes computeAxes(const PidAdvisorSettings& settings, double bandwidth, double maxFrequency,
                           double deadTime, double timeConstant) {
  std::pair<double, double> freqs;
  std::pair<double, double> times;
  if (settings.advancedMode) {
    freqs = pidDisplayRange(settings.freqStart, settings.freqStop);
    times = pidDisplayRange(settings.timeStart, settings.timeStop);
  } else {
    // Without a usable bandwidth the slowest plausible loop sets the span.
    const bool usable = std::isfinite(bandwidth) && bandwidth != 0;
    // The time constant of a first-order loop with this bandwidth: 1 kHz gives about 0.16 ms.
    const double settle = usable ? 1 / (boost::math::constants::two_pi<double>() * bandwidth) : 10.0;
    const double span = std::min(std::max(timeConstant / 100, settle), 60.0);
    // With 1 kHz, a time constant sum of 1 ms and 1 µs of dead time, the axis ends near 3.2 ms.
    // The floor of 30 µs keeps very fast loops from shrinking it further.
    times = {0.0, std::max(20 * (span + deadTime) + 2 * deadTime, 3e-5)};
    if (usable) {
      // This is the smaller of 100 bandwidths and maxFrequency. The axis then covers five decades:
      // 1 kHz gives 1 Hz to 100 kHz.
      const double upper = 100 * std::min(bandwidth, maxFrequency / 100);
      freqs = {upper / 100000, upper};
    } else {
      freqs = {0.01, maxFrequency};
    }
  }
  PidDisplayAxes axes;
  // logspace() takes exponents, so both frequency bounds must be above zero.
  axes.frequencies = control::logspace(kPidBodePoints, std::log10(freqs.first), std::log10(freqs.second));
  axes.times = control::linspace(kPidStepPoints, times.first, times.second);
  return axes;
}

} // namespace impl
} // namespace vextro
