/*
 * Calculates what the advisor reports about a loop: bandwidth, phase margin, stability, and the
 * frequency and step response of the chosen path. The whole loop settles the bandwidth and the
 * margin, while the responses belong to the section between tfInput and tfOutput. The bandwidth
 * has to come first, since the display axes are laid out from it. A calculation runs inside a
 * guard that turns exceptions into a false return, and the results count as complete only when it
 * returns true.
 */
#include "CoreModule/PidAdvisor/PidResponse.hpp"

#include "Logger.hpp"
#include "CoreModule/PidAdvisor/PidDisplayAxes.hpp"
#include "QVException.hpp"
#include "StabilityMargins.hpp"
#include "StateSpace.hpp"

#include <boost/math/constants/constants.hpp>

#include <limits>
#include <utility>

namespace vextro {
namespace impl {

using control::TransferFn;

// The feedback path is empty here and so unity, which makes the open loop the product of all five
// blocks. The delay is absorbed into the transfer functions before the loop is closed.
PidWholeLoop wholeLoop(const PidModel& model) {
  PidWholeLoop loop;
  loop.openLoop = control::absorbDelay(model.forwardPath(true));
  loop.closedLoop = control::feedback(loop.openLoop, control::absorbDelay(model.feedbackPath(true)));
  return loop;
}

PidPathResponse pathResponse(const PidModel& model) {
  const TransferFn forward = model.forwardPath(false);
  const TransferFn back = model.feedbackPath(false);
  const TransferFn forwardApprox = control::absorbDelay(forward);
  PidPathResponse path;
  path.deadTime = forward.props.delay + back.props.delay;
  // The dead time counts as small when 100 times its length is below the time constant sum or
  // below 1/targetBw. For 1 µs the limit is 0.1 ms, met by a sum above 0.1 ms or a target below 10
  // kHz.
  const double x = 100 * path.deadTime;
  // The exact loop keeps the summed delay as a property: the frequency
  // response holds it exactly, the step response leaves it out.
  const bool exact = x == 0 || model.timeConstantSum > x || 1 / x > model.settings.targetBw;
  TransferFn closed =
      exact ? control::feedback(forward, back) : control::feedback(forwardApprox, control::absorbDelay(back));
  // An open path takes the absorbed form whatever the test above decided.
  path.response = model.settings.tfClosedLoop != 0 ? std::move(closed) : forwardApprox;
  return path;
}

double requiredPhaseMargin(int64_t dutSource) {
  return dutSource == 4 ? 45.0 : 60.0;
}

// An infinite phase margin passes, as it does when the gain has no crossover. A margin that is not
// a number fails both comparisons and gives unstable.
bool stabilityVerdict(double phaseMargin, double required, bool marginStable) {
  return (phaseMargin > std::numeric_limits<double>::max() || phaseMargin >= required) && marginStable;
}

// An infinite target cannot be missed. A target of 1000 is missed at a bandwidth of 900 but met at
// exactly 1000.
bool targetMissed(double targetBw, double bandwidth) {
  return !(targetBw > std::numeric_limits<double>::max()) && targetBw > bandwidth;
}

namespace {

// Fills results step by step, so an exception part way leaves old and new values mixed. run()
// publishes them just after a true return.
void runPidResponse(const DeviceParamsSource& deviceParams, const PidAdvisorSettings& settings,
                    const std::atomic<bool>* interrupt, PidResponseResults& results) {
  const DeviceParams& device = deviceParams();
  const PidModel model(device, settings);
  const PidWholeLoop loop = wholeLoop(model);
  results.bandwidth = loop.closedLoop.bandwidth(true);

  const control::StabilityMargins m = control::margin(loop.openLoop);
  results.phaseMargin = m.phaseMargins.back();
  // margin() answers in rad/s; the result is published in Hz.
  results.phaseMarginFreq = m.phaseMarginFreqs.back() / boost::math::constants::two_pi<double>();
  results.phaseMarginTarget = requiredPhaseMargin(settings.dutSource);
  results.stable = stabilityVerdict(results.phaseMargin, results.phaseMarginTarget, m.stable);

  const PidPathResponse path = pathResponse(model);
  results.targetFailed = targetMissed(settings.targetBw, results.bandwidth);

  PidDisplayAxes axes =
      computeAxes(settings, results.bandwidth, device.maxFrequency, path.deadTime, model.timeConstantSum);
  results.frequencies = std::move(axes.frequencies);
  results.times = std::move(axes.times);
  results.freqResponse = control::freqresp(path.response, results.frequencies, true);
  // The step response is the one stage here that receives the interrupt flag. It runs over the
  // span of the time axis with the same number of points.
  results.stepResponse = control::stepResponse(control::StateSpace(path.response), results.times.size(),
                                               interrupt, results.times.front(), results.times.back(), 0.0);
}

} // namespace

// The interrupt handler stands first because catch clauses are tried in order; an interruption is
// then logged at debug level and not as a warning. All failures give the same false return.
bool runCalculation(const std::function<void()>& calculation) {
  try {
    calculation();
    return true;
  } catch (const QVInterruptException&) {
    QV_LOG(debug) << "PID Advisor: calculation interrupted";
  } catch (const std::exception& e) {
    QV_LOG(warning) << "PID Advisor: calculation was incomplete - no result produced. " << e.what();
  } catch (...) {
    QV_LOG(warning) << "PID Advisor: calculation was incomplete - no result produced";
  }
  return false;
}

bool calculateResponse(const DeviceParamsSource& deviceParams, const PidAdvisorSettings& settings,
                       const std::atomic<bool>* interrupt, PidResponseResults& results) {
  return runCalculation([&] { runPidResponse(deviceParams, settings, interrupt, results); });
}

} // namespace impl
} // namespace vextro
