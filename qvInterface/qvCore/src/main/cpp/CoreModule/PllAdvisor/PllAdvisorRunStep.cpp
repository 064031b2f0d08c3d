// The PLL advisor's run step: the calculation of the present step outside
// the module mutex, then, under it, the change detection of an idle step or
// the publication of finished results.

#include "CoreModule/PllAdvisor/PllAdvisorImpl.hpp"

#include "CoreModule/PllAdvisor/PllRateQuantizer.hpp"
#include "CoreNode/CoreAdvisorWave.hpp"
#include "Logger.hpp"

#include <boost/thread/lock_guard.hpp>

#include <chrono>
#include <cmath>
#include <thread>

namespace vextro {
namespace impl {

namespace {

using namespace std::chrono_literals;

/// Differences at or below it count as no change.
constexpr double kPllChangeTolerance = 1e-15;
constexpr double kPllMaxDemodBandwidth = 1000000.0;

// Parameter units to loop units and back. The factors are the instrument's,
// to the digit; 7.111111111111111e-8 is 1 / 14062500.
double kpFromP(double p) {
  return p * -180.0;
}
double kiFromI(double i) {
  return i * -180.0 * 7.111111111111111e-8;
}
double kdFromD(double d) {
  return d * -180.0 * 14062500.0;
}
double pFromKp(double kp) {
  return kp / -180.0;
}
double iFromKi(double ki) {
  // 1.28e-5 is 180 / 14062500, so this undoes kiFromI(); 2.53125e9 below is 180 * 14062500 in the
  // same way.
  return ki / -1.28e-5;
}
double dFromKd(double kd) {
  return kd / -2.53125e9;
}

bool differs(double a, double b) {
  // The tolerance is absolute and applies in loop units. As ki is i times -1.28e-5, changes of i
  // below about 7.8e-11 go unseen.
  return std::abs(a - b) > kPllChangeTolerance;
}

} // namespace

// Runs one step per call. A search request takes three calls: one detects it, the next searches,
// and the third calculates the response and publishes it.
void PllAdvisorImpl::run() {
  handleRequests();
  if (finished()) {
    std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(5ms);
    return;
  }
  switch (m_step) {
  case PLL_STEP_SEARCH:
    m_working.searchCoefficients();
    m_step = PLL_STEP_RESPONSE;
    break;
  case PLL_STEP_RESPONSE:
    m_working.calculateResponse();
    m_step = PLL_STEP_PUBLISH;
    break;
  case PLL_STEP_IDLE:
    // Slows the polling for changes while there is nothing to calculate.
    std::this_thread::sleep_for(100ms);
    break;
  default:
    break;
  }
  {
    // Taken only after the calculation, so parameter access is not blocked while a search or
    // response is running.
    boost::lock_guard<boost::mutex> lock(moduleMutex());
    if (m_step == PLL_STEP_IDLE) {
      detectRequest();
    }
    // Not an else branch: a response finished by the switch above is published in the same call.
    if (m_step == PLL_STEP_PUBLISH) {
      publish();
      m_step = PLL_STEP_IDLE;
    }
  }
  std::this_thread::sleep_for(5ms);
}

// Expects the module mutex to be held. An explicit request, calculate at 1, goes before changed
// coefficients, and a value other than 0 or 1 starts nothing.
void PllAdvisorImpl::detectRequest() {
  const int64_t calculate = m_calculateParam->value();
  if (calculate == 1) {
    m_working.targetBandwidth = m_targetBwParam->value();
    m_working.filterOrder = m_orderParam->value();
    m_modeValue = m_modeParam->value();
    m_qValue = m_qParam->value();
    // Only a starting value: the search replaces it with a bandwidth fitted to order and target,
    // and also picks the rate itself.
    m_working.demodBandwidth = m_demodBwParam->value();
    m_step = PLL_STEP_SEARCH;
    return;
  }
  if (calculate != 0 || !coefficientsChanged()) {
    return;
  }
  m_working.kp = kpFromP(m_pParam->value());
  m_working.ki = kiFromI(m_iParam->value());
  m_working.kd = kdFromD(m_dParam->value());
  m_working.rate = quantizePllRate(m_rateParam->value(), m_working.rateIndex);
  // Shows the rate really used at once, before the response is ready.
  m_rateParam->set(m_working.rate);
  m_working.demodBandwidth = m_demodBwParam->value();
  if (m_working.demodBandwidth > kPllMaxDemodBandwidth) {
    QV_LOG(warning) << "Demodulator bandwidth larger than 1MHz is not supported for PLL.";
    // publish() writes the clamped value to the parameter, so the same excess is not detected
    // again as a change.
    m_working.demodBandwidth = kPllMaxDemodBandwidth;
  }
  m_working.filterOrder = m_orderParam->value();
  m_modeValue = m_modeParam->value();
  m_qValue = m_qParam->value();
  QV_LOG(debug) << "Detected PLL coefficient change. Will calculate frequency response.";
  m_step = PLL_STEP_RESPONSE;
}

// Compares in loop units with the values last calculated. Target bandwidth, mode and q are left
// out, so changing them alone starts no calculation.
bool PllAdvisorImpl::coefficientsChanged() const {
  return differs(m_working.kp, kpFromP(m_pParam->value())) ||
         differs(m_working.ki, kiFromI(m_iParam->value())) ||
         differs(m_working.kd, kdFromD(m_dParam->value())) || differs(m_working.rate, m_rateParam->value()) ||
         differs(m_working.demodBandwidth, m_demodBwParam->value()) ||
         m_working.filterOrder != m_orderParam->value();
}

// Writes back the inputs as well as the results, so the next idle step finds parameters and
// m_working in agreement. An input changed while the calculation ran is overwritten by the value
// that was used.
void PllAdvisorImpl::publish() {
  const PllAdvisorWorkingValues& w = m_working;
  m_targetBwParam->set(w.targetBandwidth);
  m_demodBwParam->set(w.demodBandwidth);
  m_orderParam->set(w.filterOrder);
  m_pParam->set(pFromKp(w.kp));
  m_iParam->set(iFromKi(w.ki));
  m_dParam->set(dFromKd(w.kd));
  m_rateParam->set(w.rate);
  m_pllBwParam->set(w.pllBandwidth);
  m_pmParam->set(w.phaseMargin);
  m_pmFreqParam->set(w.phaseMarginFreq);
  m_stableParam->set(int64_t{w.stableFlag});
  // Ends the request; left at 1, it would start the same search again on the next idle step.
  m_calculateParam->set(int64_t{0});
  // A search without a usable crossover leaves the old p and i, which must
  // not pass for a result.
  const bool targetFailed = w.searchFailed || w.targetBandwidth > w.pllBandwidth;
  m_targetFailParam->set(int64_t{targetFailed ? 1 : 0});
  // Cleared after use, so a later calculation without a search does not report this failure.
  m_working.searchFailed = false;
  m_bodeParam->set(CoreAdvisorWave(ADVISOR_RESULT_FREQUENCY, 0, copiedColumn(w.bodeGrid),
                                   copiedColumn(w.bodeReal), copiedColumn(w.bodeImag)));
}

} // namespace impl
} // namespace vextro
