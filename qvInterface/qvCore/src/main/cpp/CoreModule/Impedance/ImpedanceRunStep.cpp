// The impedance module's run step: the request seen in idle is carried out
// one run step later and reported in that same run step.

#include "CoreModule/Impedance/ImpedanceModuleImpl.hpp"

#include "Logger.hpp"
#include "PlaceholderMap.hpp"

#include <boost/thread/locks.hpp>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace vextro {
namespace impl {

namespace {

// Without this pause the run loop would spin while there is nothing to do.
constexpr std::chrono::milliseconds idleStep{10};
/// Hz kept between the sweep's start and the device's maximum.
constexpr double startBelowMaximum = 10;

PlaceholderMap outputPlaceholders(const std::string& device, int64_t output, int64_t amplitude) {
  PlaceholderMap map("device", device);
  map.set("sigout", output);
  map.set("amplitude", amplitude);
  return map;
}

} // namespace

// The switch does the work of a state set in an earlier pass, then reportRunState moves the state
// on. With calibrate at 1, pass 1 ends in a requested state; pass 2 measures, reaches the done
// state and is back in idle before it returns.
void ImpedanceModuleImpl::run() {
  handleRequests();
  trackDeviceInputs();
  // The run state is kept here, so a pending request waits until a device is there.
  if (finished() || m_deviceId.empty()) {
    std::this_thread::sleep_for(idleStep);
    return;
  }
  switch (m_runState) {
  case IMPEDANCE_INTERNAL_STEP_REQUESTED:
  case IMPEDANCE_USER_STEP_REQUESTED:
    compensationStep(m_runState == IMPEDANCE_INTERNAL_STEP_REQUESTED);
    break;
  case IMPEDANCE_TRANSFER_REQUESTED:
    m_runState = transferToDevice() ? IMPEDANCE_TRANSFER_DONE : IMPEDANCE_FAILED;
    break;
  case IMPEDANCE_SAVE_REQUESTED:
    saveUserCompensation();
    m_runState = IMPEDANCE_SAVE_DONE;
    break;
  case IMPEDANCE_LOAD_REQUESTED:
    loadUserCompensation();
    m_runState = IMPEDANCE_LOAD_DONE;
    break;
  case IMPEDANCE_IDLE:
    std::this_thread::sleep_for(idleStep);
    break;
  default:
    break;
  }
  // The lock is taken after the switch, so that a long measurement or transfer does not run under
  // it. The parameters are updated below with the lock held.
  boost::lock_guard<boost::mutex> lock(moduleMutex());
  reportRunState();
  updateMessageParameter(false);
  m_statusParam->set(m_statusBits);
}

// Expects the module mutex to be held, as run() does. Each done state sets the parameter that
// triggered it back to 0; left at 1, it would start the same action again in the next idle pass.
void ImpedanceModuleImpl::reportRunState() {
  switch (m_runState) {
  case IMPEDANCE_IDLE:
    // One request is taken per pass, in the order calibrate, transfer, save, load. Those further
    // down stay at 1 and get their turn in a later idle pass.
    if (m_calibrateParam->value() == 1) {
      // Cleared before the check, so that whatever the check reports is kept.
      m_calibMessages.clear();
      if (checkLoadValues()) {
        m_progressParam->set(progress());
        m_runState = m_modeParam->value() == CALIB_MODE_INTERNAL ? IMPEDANCE_INTERNAL_STEP_REQUESTED
                                                                 : IMPEDANCE_USER_STEP_REQUESTED;
      } else {
        m_runState = IMPEDANCE_FAILED;
      }
    } else if (m_toDeviceParam->value() == 1) {
      const int64_t expected = m_expectedStatusParam->value();
      QV_LOG(status) << "Status " << m_statusBits << ", expected " << expected;
      // The bits must match exactly. If 7 is expected (steps 0 to 2), a status of 3 fails because
      // step 2 is still open.
      m_runState = m_statusBits == expected ? IMPEDANCE_TRANSFER_REQUESTED : IMPEDANCE_FAILED;
    } else if (m_saveParam->value() == 1) {
      m_runState = IMPEDANCE_SAVE_REQUESTED;
    } else if (m_loadParam->value() == 1) {
      m_runState = IMPEDANCE_LOAD_REQUESTED;
    }
    break;
  case IMPEDANCE_INTERNAL_STEP_DONE:
  case IMPEDANCE_USER_STEP_DONE:
    m_progressParam->set(progress());
    m_calibMessages.progress = progress();
    m_calibrateParam->set(int64_t(0));
    m_runState = IMPEDANCE_IDLE;
    // The finished step is recorded before the parameter moves on to the next one.
    markStepDone(m_step);
    m_stepParam->set(nextCalibrationStep());
    break;
  case IMPEDANCE_TRANSFER_DONE:
    m_toDeviceParam->set(int64_t(0));
    m_runState = IMPEDANCE_IDLE;
    break;
  case IMPEDANCE_SAVE_DONE:
    m_saveParam->set(int64_t(0));
    m_runState = IMPEDANCE_IDLE;
    break;
  case IMPEDANCE_LOAD_DONE:
    m_loadParam->set(int64_t(0));
    m_runState = IMPEDANCE_IDLE;
    break;
  case IMPEDANCE_FAILED:
    // Compensation, transfer and the checks in idle lead here, while save and load go straight to
    // their done states. That is why just the first two parameters are reset.
    m_sweeper->finish();
    m_calibrateParam->set(int64_t(0));
    m_toDeviceParam->set(int64_t(0));
    m_runState = IMPEDANCE_IDLE;
    break;
  default:
    break;
  }
}

void ImpedanceModuleImpl::compensationStep(bool internal) {
  // The bit goes before the measurement, so a failed repeat leaves the step undone. Repeating step
  // 1 turns bits 3 into 1 and continues the compensation; bits 2 become 0 and start a new one. The
  // shift needs a step from 0 to 62.
  m_statusBits &= ~(int64_t(1) << m_step);
  // Repeating the only step done so far starts a new compensation.
  const bool first = m_statusBits == 0;
  if (first) {
    // Must come before the placeholders are built, since it reads the output and demodulator
    // numbers they use.
    startCompensation(internal);
  }
  const PlaceholderMap output = outputPlaceholders(m_deviceId, m_outputSelect, m_outputDemod);
  const std::string amplitudeNode = output.replace("/$device$/sigouts/$sigout$/amplitudes/$amplitude$");
  const std::string rangeNode = output.replace("/$device$/sigouts/$sigout$/range");
  connection().setInt(output.replace("/$device$/sigouts/$sigout$/enables/$amplitude$"), 1);
  // Taken once per compensation, before runCalibrationStep can change the drive. Later steps
  // restore these same values.
  if (first) {
    m_savedAmplitude = connection().getDouble(amplitudeNode);
    m_savedRange = connection().getDouble(rangeNode);
    m_outputSaved = true;
  }
  const std::string internalEnable = output.replace("/$device$/imps/0/calib/internal/enable");
  if (internal) {
    // An internal compensation is measured with the internal calibration off. A user compensation
    // builds on it, unless voltage or current comes from an auxiliary input; then the node is left
    // as it is.
    connection().setInt(internalEnable, 0);
  } else if (!m_voltageInputAux && !m_currentInputAux) {
    connection().setInt(internalEnable, 1);
  }
  // Off for both kinds, so that an earlier user compensation is not applied to the new
  // measurement.
  connection().setInt(output.replace("/$device$/imps/0/calib/user/enable"), 0);

  const bool succeeded = runCalibrationStep(static_cast<size_t>(m_step), interruptFlag());
  if (succeeded) {
    m_runState = internal ? IMPEDANCE_INTERNAL_STEP_DONE : IMPEDANCE_USER_STEP_DONE;
  } else {
    m_runState = IMPEDANCE_FAILED;
  }
  // The output as the user had it, an amplitude of 0 included.
  if (m_outputSaved) {
    // Runs after failure as well as success. The range goes first, so the saved amplitude meets
    // the range it was used with.
    connection().setDouble(rangeNode, m_savedRange);
    connection().setDouble(amplitudeNode, m_savedAmplitude);
  }
}

// Prepares the first step: reads the signal routing from the device, sets the impedance unit up
// and replaces the collected traces with empty ones. Called for a later step, it would discard the
// steps already measured.
void ImpedanceModuleImpl::startCompensation(bool internal) {
  const PlaceholderMap device("device", m_deviceId);
  m_voltageDemod = connection().getInt(device.replace("/$device$/imps/0/voltage/demodselect"));
  m_currentDemod = connection().getInt(device.replace("/$device$/imps/0/current/demodselect"));
  m_outputDemod = connection().getInt(device.replace("/$device$/imps/0/output/demod"));
  m_outputSelect = connection().getInt(device.replace("/$device$/imps/0/output/select"));
  std::vector<double> delays;
  // For this family the list of delays stays empty, so its length depends on the device.
  if (m_deviceFamily != DEVICE_FAMILY_TARVO) {
    delays.push_back(connection().getDouble(device.replace("/$device$/system/compdelay/delays/0")));
    delays.push_back(connection().getDouble(device.replace("/$device$/system/compdelay/delays/1")));
  }
  connection().setInt(device.replace("/$device$/imps/0/enable"), 1);
  if (connection().getInt(device.replace("/$device$/system/impedance/filter")) == 0) {
    connection().setInt(device.replace("/$device$/system/impedance/application"), 0);
  }
  // With a maximum of 5 MHz, a stop of 6 MHz becomes 5 MHz and a start of 5 MHz becomes 4999990
  // Hz. A start at the maximum would leave no span to sweep.
  m_freqStop = std::min(m_maxFrequency, m_freqStop);
  m_freqStart = std::min(m_maxFrequency - startBelowMaximum, m_freqStart);
  m_voltageInvert = connection().getInt(device.replace("/$device$/imps/0/voltage/invert")) != 0;
  m_currentInvert = connection().getInt(device.replace("/$device$/imps/0/current/invert")) != 0;

  m_calibTraces = CalibTraces();
  m_calibTraces.device = m_deviceId;
  m_calibTraces.compDelay = std::move(delays);
  m_calibTraces.setDefaultFreqLimits();
  size_t traces = 0;
  if (internal) {
    // Mode 0 is the counterpart of the 1 that SetImpedanceMode2T writes. Automatic ranging is off
    // because an internal compensation measures one trace per listed range.
    connection().setInt(device.replace("/$device$/imps/0/mode"), 0);
    connection().setInt(device.replace("/$device$/imps/0/auto/inputrange"), 0);
    connection().setInt(device.replace("/$device$/imps/0/auto/bw"), 0);
    m_calibTraces.mode = CALIB_MODE_INTERNAL;
    traces = m_internalCalibRanges.size();
  } else {
    // Refreshed before m_currentInputAux decides the trace count below. compensationStep also
    // relies on both flags after this call.
    updateAuxInputFlags();
    connection().setInt(device.replace("/$device$/imps/0/auto/inputrange"), 1);
    connection().setInt(device.replace("/$device$/imps/0/auto/bw"), 0);
    m_calibTraces.mode = static_cast<ImpedanceCalibMode_enum>(m_calibMode);
    // These cases are measured in a single trace. The others get one trace per entry of the range
    // list that fits the load.
    if (m_calibMode == CALIB_MODE_SO || m_calibMode == CALIB_MODE_LLL || m_currentInputAux) {
      traces = 1;
    } else if (m_highImpedanceLoad && m_calibMode != CALIB_MODE_INTERNAL) {
      traces = m_highImpedanceCalibRanges.size();
    } else {
      traces = m_userCalibRanges.size();
    }
  }
  m_calibTraces.traces.resize(traces);
  // Steps 0, 1 and 2 are short, open and load, or the three loads in LLL mode. Each trace gets the
  // same targets for its four-terminal and two-terminal data.
  const Load shortLoad = loadForStep(0);
  const Load openLoad = loadForStep(1);
  const Load load = loadForStep(2);
  for (CalibTrace& trace : m_calibTraces.traces) {
    trace = CalibTrace("", static_cast<size_t>(m_sampleCount));
    trace.shortRL = trace.short2TRL = shortLoad;
    trace.openRC = trace.open2TRC = openLoad;
    trace.loadRC = trace.load2TRC = load;
  }
}

} // namespace impl
} // namespace vextro
