/*
 * Scores PID coefficients by simulation instead of on the instrument. The constructor derives a
 * time window and a reference step response from the target bandwidth; each call then closes the
 * loop with trial coefficients, simulates its step over the same window and returns the mean
 * absolute distance to the reference. initialGuess() seeds the coefficients from the plant's gain
 * at the effective target bandwidth. Trials are written into settings, which therefore holds the
 * latest trial, not the best one.
 */
#include "CoreModule/PidAdvisor/SimulatedTuner.hpp"

#include "DemodulatorFilter.hpp"
#include "FrequencyResponse.hpp"
#include "Logger.hpp"
#include "CoreModule/PidAdvisor/PidModel.hpp"
#include "PolynomialRoots.hpp"
#include "StateSpace.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vextro {
namespace impl {

using control::TransferFn;

namespace {

// The demodulator filter's fastest order; higher fit orders keep its time
// constant.
constexpr uint64_t kSimulatedTunerMaxFilterOrder = 8;

double filterTimeConstantFor(double bandwidth, uint64_t order) {
  DemodulatorFilter filter;
  filter.setOrder(order);
  return filter.bw3dBToTc(bandwidth);
}

} // namespace

SimulatedTuner::SimulatedTuner(const DeviceParams& deviceParams, const PidAdvisorSettings& advisorSettings,
                               const std::atomic<bool>* cancel, bool whole)
    : device(deviceParams), settings(advisorSettings), cancelFlag(cancel), wholeLoop(whole) {
  const PidModel model(device, settings);
  loopDelay = model.forwardPath(wholeLoop).props.delay + model.feedbackPath(wholeLoop).props.delay;
  const uint64_t integrators = model.integratorCount;

  double fitTimeConstant = model.timeConstantSum;
  uint64_t fitOrder = 1;
  double span = model.timeConstantSum;
  const double target = settings.targetBw;
  // A target of 0 or infinity skips this block: the reference stays first order on
  // timeConstantSum, and effectiveTargetBw is left as it came.
  if (!(target > std::numeric_limits<double>::max()) && target != 0) {
    DemodulatorFilter dominant;
    dominant.setOrder(model.dominantOrder);
    const double dominantBw = dominant.tcToBw3dB(model.dominantTimeConstant);
    QV_LOG(status) << "Target BW: " << target << ", dominant: " << dominantBw
                   << ", order: " << model.dominantOrder;
    settings.effectiveTargetBw = target;
    // With one integrator, dominant order 4 and a dominant bandwidth of 1000 Hz, a 2000 Hz target
    // gives order 2, and a 3000 Hz target gives order 5.
    fitOrder = integrators + (target < 2.1 * dominantBw ? 1 : model.dominantOrder);
    if (target > 100 * dominantBw) {
      QV_LOG(warning) << "Reducing target BW to " << 100 * dominantBw
                      << " Hz because it is too far above dominant BW in the system.";
      settings.effectiveTargetBw = 100 * dominantBw;
    }
    QV_LOG(status) << "Using PID fit with dominant order " << fitOrder << ".";
    // The order is capped for this conversion only; the ideal response below is still raised to
    // the full fitOrder.
    fitTimeConstant = filterTimeConstantFor(1.05 * settings.effectiveTargetBw,
                                            std::min(fitOrder, kSimulatedTunerMaxFilterOrder));
    span = std::max(model.timeConstantSum, fitTimeConstant);
  }
  // Lags and resonators count with a hundredth of their time constants.
  if (settings.dutSource == 1 || settings.dutSource == 3 || settings.dutSource == 6) {
    // Replaces the span chosen above. Without a target, fitTimeConstant equals timeConstantSum and
    // the hundredth has no effect.
    span = std::max(model.timeConstantSum / 100, fitTimeConstant);
  }
  // For a span of 1 ms and a delay of 10 us the window runs from 20 us to 20.22 ms. The floor of
  // 3e-5 keeps it from collapsing when lags and delay are near zero.
  startTime = 2 * loopDelay;
  endTime = std::max(20 * (span + loopDelay) + 2 * loopDelay, 3e-5);

  const size_t n = pointCount;
  // The second test fails for a negative or NaN delay. Such a delay, or a time constant that is
  // not positive, gets the flat reference of ones below.
  if (fitTimeConstant > 0 && 2 * loopDelay >= loopDelay) {
    TransferFn ideal({1.0}, {fitTimeConstant, 1.0}, control::TransferFnProps());
    ideal.power(static_cast<unsigned>(fitOrder));
    // Integrated from rest like the responses of the cost, so only the values count.
    reference = control::stepResponse(control::StateSpace(ideal), n, cancelFlag, startTime - loopDelay,
                                      endTime - loopDelay, 0.0);
    if (integrators == 1) {
      // An integrating loop may overshoot a little at first.
      for (size_t k = 0; k < reference.size(); ++k) {
        // The allowance falls linearly from 1 % at the first point to 0.01 / n at the last.
        reference[k].second *= 1 + static_cast<double>(n - k) * 0.01 / static_cast<double>(n);
      }
    }
  } else {
    for (size_t k = 0; k < n; ++k) {
      reference.emplace_back(
          startTime + static_cast<double>(k) * (endTime - startTime) / static_cast<double>(n + 1), 1.0);
    }
  }
}

void SimulatedTuner::initialGuess() {
  PidAdvisorSettings unity = settings;
  unity.p = 1;
  unity.i = 0;
  unity.d = 0;
  unity.dLimitTimeConstant = 0;
  // With these coefficients the PID block is 1: the forward path is the plant.
  const TransferFn plant = PidModel(device, unity).forwardPath(wholeLoop);
  const double f = settings.effectiveTargetBw;
  const double magnitude = control::bode(plant, {f}, true).magnitude.front();
  // A plant with negative gain needs a negative P for the feedback to stay negative.
  const double sign = control::zpk(plant).gain < 0 ? -1.0 : 1.0;
  // Both values are divisors below, so a zero leaves the coefficients as they are.
  if (magnitude == 0 || f == 0) {
    return;
  }
  settings.p = sign * 0.6 / magnitude;
  if (settings.mode & 2) {
    settings.i = 2 * settings.p * f;
  }
  if (settings.mode & 4) {
    settings.d = settings.p * 0.03125 / f;
  }
}

// x holds the enabled terms only, in mode-bit order: with mode 5, x[0] is P and x[1] is D. A
// vector that is too short throws from at(), after the earlier terms have already been stored in
// settings.
TransferFn SimulatedTuner::closedLoop(const std::vector<double>& x) {
  double* const terms[] = {&settings.p, &settings.i, &settings.d, &settings.dLimitTimeConstant};
  size_t next = 0;
  for (int bit = 0; bit < 4; ++bit) {
    if ((settings.mode >> bit) & 1) {
      *terms[bit] = x.at(next++);
    }
  }
  const PidModel model(device, settings);
  const TransferFn forward = model.forwardPath(wholeLoop);
  const TransferFn back = model.feedbackPath(wholeLoop);
  // With a delay of 1 us, a is 1e-4: delays are dropped when the lags sum to more than 100 us and
  // the effective target lies below 10 kHz.
  const double a = std::max(1e-8, 100 * loopDelay);
  // Delays small against the loop's lags are left out of the step response.
  if (model.timeConstantSum > a && 1 / a > settings.effectiveTargetBw) {
    return control::feedback(forward, back);
  }
  return control::feedback(control::absorbDelay(forward), control::absorbDelay(back));
}

double SimulatedTuner::operator()(const std::vector<double>& x) {
  const TransferFn closed = closedLoop(x);
  const control::TimeResponse y =
      control::stepResponse(control::StateSpace(closed), pointCount, cancelFlag, startTime, endTime, 0.0);
  if (y.empty()) {
    // Without this, no points would mean 0 / 0 or, worse, look like a perfect fit; NaN marks the
    // trial as having no cost.
    return std::numeric_limits<double>::quiet_NaN();
  }
  double sum = 0;
  for (size_t k = 0; k < y.size(); ++k) {
    // Points are paired by index, not by time, so the reference must have at least as many points
    // as y; at() throws otherwise.
    sum += std::abs(reference.at(k).second - y[k].second);
  }
  return sum / static_cast<double>(y.size());
}

} // namespace impl
} // namespace vextro
