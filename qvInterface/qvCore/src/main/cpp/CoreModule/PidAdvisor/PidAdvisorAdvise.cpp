// Advise: the demodulator bandwidth and PID rate for the target bandwidth,
// then the coefficients whose simulated step response comes closest to the
// target's, written into the coefficient parameters.

#include "CoreModule/PidAdvisor/PidAdvisorImpl.hpp"

#include "DemodulatorFilter.hpp"
#include "Logger.hpp"
#include "NelderMead.hpp"
#include "CoreModule/PidAdvisor/InitialCoefficients.hpp"
#include "CoreModule/PidAdvisor/PllQuantizers.hpp"
#include "CoreModule/PidAdvisor/SimulatedTuner.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vextro {
namespace impl {

namespace {

constexpr uint64_t kAdviseIterations = 100000;
constexpr double kAdviseTolerance = 2.220446049250313e-08;
constexpr double kAdviseMaxDemodBandwidth = 1e6;

// The device rate divided by a power of two (at most 128) that keeps the
// rate at least 10000 times the target.
double adviseRate(const DeviceParams& device, double targetBw) {
  if (boost::iequals(device.deviceType, "TarvoPLL")) {
    return device.pidRate;
  }
  // Exponent of the largest power of two that fits: 14062500 with a target of 100 gives a ratio of
  // 14.06, so k is 3 and the rate is divided by 8. A target of 0 makes k infinite and ends at 128;
  // NaN or k <= 0 keeps the full rate.
  const double k = std::floor(std::log(device.pidRate / (10000 * targetBw)) / std::log(2.0));
  double divisor = 128;
  if (std::isnan(k) || k <= 0) {
    divisor = 1;
  } else if (k < 7) {
    divisor = std::pow(2.0, k);
  }
  return device.pidRate / divisor;
}

} // namespace

bool PidAdvisorImpl::advise() {
  return runCalculation([this] {
    QV_LOG(status) << "PID Advisor advise ...";
    const DeviceParams& device = getDeviceParams();
    if (m_settings.autoBw != 0 && m_settings.inputSignal <= 3) {
      const double target = m_settings.targetBw;
      // Five times the target, capped: 1000 gives 5000, 300000 gives 1e6. NaN needs its own test
      // because std::min would return it.
      const double bandwidth = target > std::numeric_limits<double>::max() || std::isnan(target)
                                   ? kAdviseMaxDemodBandwidth
                                   : std::min(5 * target, kAdviseMaxDemodBandwidth);
      DemodulatorFilter filter;
      filter.setOrder(static_cast<uint64_t>(m_settings.demodOrder));
      m_demodTimeConstantParam->warnIfDeprecated();
      m_demodTimeConstantParam->set(filter.bw3dBToTc(bandwidth));
    }
    m_rateParam->warnIfDeprecated();
    m_rateParam->set(adviseRate(device, m_settings.targetBw));

    SimulatedTuner sim(device, m_settings, &interruptFlag(), true);
    const int64_t mode = m_settings.mode;
    if (m_settings.modelChanged || ((mode & 1) && m_settings.p == 0) || ((mode & 2) && m_settings.i == 0) ||
        ((mode & 4) && m_settings.d == 0)) {
      sim.initialGuess();
      m_settings.modelChanged = false;
    }
    // Takes sim.settings, not m_settings, so that the guess made above reaches the search.
    const std::vector<double> start = initialCoefficients(sim.device, sim.settings);
    SimulatedTuner cost = sim;
    std::vector<double> x = control::nelderMead(
        cost, start, {}, kAdviseIterations, [this](double fraction) { onAdviseProgress(fraction); },
        kAdviseTolerance);

    const bool pll = pllMode();
    const std::shared_ptr<ModuleParamDouble> params[] = {m_pParam, m_iParam, m_dParam,
                                                         m_dLimitTimeConstantParam};
    // Same order as the mode bits and params; the D-limit has no quantizer.
    void (*const snap[])(double&) = {quantizePllP, quantizePllI, quantizePllD, nullptr};
    // x holds selected terms only, so this index advances apart from the bit: mode 5 puts P in
    // x[0] and D in x[1].
    size_t next = 0;
    for (int bit = 0; bit < 4; ++bit) {
      if (((mode >> bit) & 1) == 0) {
        continue;
      }
      double& value = x.at(next++);
      if (pll && snap[bit] != nullptr) {
        snap[bit](value);
      }
      params[bit]->warnIfDeprecated();
      params[bit]->set(value);
    }
    m_progressParam->set(1.0);
  });
}

} // namespace impl
} // namespace vextro
