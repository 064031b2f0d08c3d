// The PID advisor's run step: the action of the present state, then, under
// the module mutex, the trigger evaluation of an idle step, the publishing
// of finished results or the reset of the triggers after a failure.

#include "CoreModule/PidAdvisor/PidAdvisorImpl.hpp"

#include "CoreNode/CoreAdvisorWave.hpp"
#include "Logger.hpp"

#include <boost/thread/lock_guard.hpp>

#include <chrono>
#include <thread>
#include <vector>

namespace vextro {
namespace impl {

namespace {

using namespace std::chrono_literals;

void pidAdvisorSleep(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

} // namespace

// Performs one step of the state machine. The first switch does the work of the present state and
// picks the next; the second settles idle, publish and failed states in the same step. A calculate
// request thus passes through advise in one step, then through response and publish in the next.
void PidAdvisorImpl::run() {
  handleRequests();
  readDeviceConfiguration();
  if (finished()) {
    pidAdvisorSleep(10ms);
    pidAdvisorSleep(5ms);
    return;
  }
  switch (m_state) {
  case PID_STATE_IDLE:
    pidAdvisorSleep(10ms);
    break;
  case PID_STATE_TUNE:
    // Cleared since the trigger was taken up: no further pass.
    if (m_tuneParam->value() != 1) {
      m_state = PID_STATE_IDLE;
    } else {
      // A finished pass goes back to idle with the tune parameter still 1, so evaluateTriggers()
      // starts another pass in the same step. Tuning repeats until the parameter is cleared or a
      // pass fails.
      m_state = tune() ? PID_STATE_IDLE : PID_STATE_FAILED;
    }
    break;
  case PID_STATE_ADVISE:
    // New coefficients need a new response, so advise leads on to the response state and not
    // straight to publishing.
    m_state = advise() ? PID_STATE_RESPONSE : PID_STATE_FAILED;
    break;
  case PID_STATE_RESPONSE:
    m_state = calculateResponse() ? PID_STATE_PUBLISH : PID_STATE_FAILED;
    break;
  case PID_STATE_AUTO_RESPONSE:
    // A failed automatic calculation waits for the next change.
    m_state = calculateResponse() ? PID_STATE_PUBLISH : PID_STATE_IDLE;
    break;
  case PID_STATE_TO_DEVICE:
    m_state = toDevice() ? PID_STATE_IDLE : PID_STATE_FAILED;
    break;
  default:
    break;
  }
  bool idleWait = false;
  {
    // The lock covers the trigger and result parameters but not the work above or the sleep below,
    // which would hold up other users of the mutex for their whole length.
    boost::lock_guard<boost::mutex> lock(moduleMutex());
    switch (m_state) {
    case PID_STATE_IDLE:
      idleWait = evaluateTriggers();
      break;
    case PID_STATE_PUBLISH:
      publish();
      m_state = PID_STATE_IDLE;
      break;
    case PID_STATE_FAILED:
      clearTriggers();
      m_state = PID_STATE_IDLE;
      break;
    default:
      break;
    }
  }
  pidAdvisorSleep(idleWait ? 100ms : 5ms);
}

// Picks one request per idle step, in the order tune, calculate, response, To Device, automatic. A
// trigger passed over keeps its value and is seen in a later step. The return value true lets
// run() wait 100 ms instead of 5 ms.
bool PidAdvisorImpl::evaluateTriggers() {
  if (m_tuneParam->value() == 1) {
    m_state = PID_STATE_TUNE;
  } else if (m_calculateParam->value() == 1) {
    m_state = PID_STATE_ADVISE;
    m_calculateRequested = true;
  } else if (m_responseParam->value() == 1) {
    m_state = PID_STATE_RESPONSE;
    m_responseRequested = true;
  } else if (m_toDeviceParam->value() == 1) {
    // Cleared on take-up, unlike the other triggers, so one request gives one transfer even if it
    // fails.
    m_toDeviceParam->set(int64_t(0));
    m_state = PID_STATE_TO_DEVICE;
  } else if (m_autoParam->value() != 0) {
    // With automatic calculation off the pending flag is left standing, and the change is
    // calculated once it is switched on.
    if (m_paramChangePending) {
      QV_LOG(debug) << "Detected advisor parameter change. Will calculate frequency response.";
      m_state = PID_STATE_AUTO_RESPONSE;
      // Cleared before the calculation starts, so a change that arrives meanwhile sets it again
      // and gets a calculation of its own.
      m_paramChangePending = false;
      return false;
    }
    return true;
  }
  return false;
}

// Needs a completed calculation, because front() and back() require filled axes. The triggers are
// cleared after the results are set, so a trigger that reads 0 means that its results are in
// place.
void PidAdvisorImpl::publish() {
  const PidResponseResults& r = m_results;
  m_bwParam->set(r.bandwidth);
  m_freqStartParam->set(r.frequencies.front());
  m_freqStopParam->set(r.frequencies.back());
  m_timeStartParam->set(r.times.front());
  m_timeStopParam->set(r.times.back());

  AdvisorColumn real;
  AdvisorColumn imag;
  for (const auto& value : r.freqResponse) {
    real.push_back(value.real());
    imag.push_back(value.imag());
  }
  m_bodeParam->set(CoreAdvisorWave(ADVISOR_RESULT_FREQUENCY, 0, copiedColumn(r.frequencies), std::move(real),
                                   std::move(imag)));

  AdvisorColumn times;
  AdvisorColumn values;
  for (const auto& point : r.stepResponse) {
    times.push_back(point.first);
    values.push_back(point.second);
  }
  // The times are passed without a move because zeroColumn() reads their size in the same call,
  // and C++ does not fix the order in which arguments are evaluated.
  m_stepParam->set(
      CoreAdvisorWave(ADVISOR_RESULT_TIME, 0, times, std::move(values), zeroColumn(times.size())));

  m_targetFailParam->set(int64_t(r.targetFailed ? 1 : 0));
  m_pmParam->set(r.phaseMargin);
  m_pmFreqParam->set(r.phaseMarginFreq);
  m_stableParam->set(int64_t(r.stable ? 1 : 0));
  // The flags tell which request led to this result. A trigger set while an automatic calculation
  // was running is not cleared here and still gets its turn.
  if (m_responseRequested) {
    m_responseParam->set(int64_t(0));
    m_responseRequested = false;
  }
  if (m_calculateRequested) {
    m_calculateParam->set(int64_t(0));
    m_calculateRequested = false;
  }
}

// Drops every waiting request after a failure, so that the same failing work is not started again
// at once. To Device is absent because evaluateTriggers() has already cleared it.
void PidAdvisorImpl::clearTriggers() {
  m_responseParam->set(int64_t(0));
  m_responseRequested = false;
  m_calculateParam->set(int64_t(0));
  m_calculateRequested = false;
  m_tuneParam->set(int64_t(0));
}

// The device parameters go in as a callable, so the instrument is read inside the guard of
// runCalculation() and a failed read becomes a false return.
bool PidAdvisorImpl::calculateResponse() {
  return impl::calculateResponse([this]() -> const DeviceParams& { return getDeviceParams(); }, m_settings,
                                 &interruptFlag(), m_results);
}

} // namespace impl
} // namespace vextro
