// The run step of the multi-device synchronisation module: the idle step
// that claims, watches or recovers the group, the strategy's steps while
// synchronising, monitoring with keep-alives, and giving the group up.

#include "CoreModule/MultiDeviceSync/MultiDeviceSyncModuleImpl.hpp"

#include "CoreModule/ModulePath.hpp"
#include "Logger.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <algorithm>
#include <thread>

namespace vextro {
namespace impl {

namespace {

// Both counters are raised first and then compared with ">", so monitoring runs at every 21st step
// and the keep-alive is written at every 11th.
constexpr uint16_t monitorEvery = 20;
constexpr uint16_t keepAliveEvery = 10;
/// Makes the first monitoring check come at the next run step.
constexpr uint16_t monitorNow = 1000;

/// The group's list as the module splits it: each non-empty entry a serial.
bool isGroupDeviceList(const std::string& text) {
  std::vector<std::string> tokens;
  boost::algorithm::split(tokens, text, boost::algorithm::is_any_of(","), boost::algorithm::token_compress_on);
  // Empty entries are removed before validation because onDevicesChanged skips them too; otherwise
  // a trailing comma would make a usable list look invalid.
  tokens.erase(std::remove(tokens.begin(), tokens.end(), std::string()), tokens.end());
  return isValidDeviceSerials(tokens);
}

} // namespace

// Makes one step of the state machine and then sleeps. Requests are handled first, so a changed
// start or device list already counts in this step.
void MultiDeviceSyncModuleImpl::run() {
  handleRequests();
  if (finished()) {
    sleepFor(m_pace.finishedStep);
    return;
  }
  bool stopRequested = false;
  switch (m_runState) {
  case runIdle:
    idleStep();
    break;
  case runSynchronising: {
    // allDevicesReady raises this flag during sync(). It is cleared before each step, and once
    // raised it overrides whatever next state the strategy returns.
    m_deviceError = false;
    const uint32_t next = m_strategy->sync();
    m_runState = m_deviceError ? uint32_t(runFailed) : next;
    // A cleared start flag wins over the step's outcome: stopSynchronisation sets runIdle even if
    // the strategy has just failed.
    stopRequested = !m_start;
    break;
  }
  case runFailed:
    // The status is written before start is cleared, because setStatus repeats a standing error
    // only while m_start is set.
    setStatus(statusError);
    // A failed checkDevices or claimGroup can lead here without a strategy, hence the test.
    if (m_strategy) {
      m_strategy->stop();
    }
    m_startParam->set(int64_t(0));
    m_runState = runIdle;
    writeGroupInt("LOCKED", 0);
    break;
  case runMonitoring:
    if (++m_monitorCounter > monitorEvery) {
      m_monitorCounter = 0;
      if (m_strategy->monitor()) {
        setStatus(statusAlive);
      } else if (m_runState == runMonitoring) {
        m_runState = runFailed;
      }
    }
    stopRequested = !m_start;
    break;
  default:
    break;
  }
  if (stopRequested) {
    stopSynchronisation();
  } else {
    keepAlive();
  }
  // The request is a one-shot flag: it is cleared even when no strategy exists to carry it out, so
  // it does not linger until a later synchronisation.
  if (m_phaseSync) {
    if (m_strategy) {
      m_strategy->phaseSync();
    }
    m_phaseSyncParam->set(int64_t(0));
  }
  sleepFor(m_pace.runStep);
}

void MultiDeviceSyncModuleImpl::keepAlive() {
  if (m_runState != runSynchronising && m_runState != runMonitoring) {
    return;
  }
  if (++m_keepAliveCounter > keepAliveEvery) {
    writeGroupInt("KEEPALIVE", 1);
    m_keepAliveCounter = 0;
  }
}

// Gives the group up at the user's wish: unlike the failed state, it empties the message and
// reports statusNew. LOCKED is released only after the strategy has stopped the devices.
void MultiDeviceSyncModuleImpl::stopSynchronisation() {
  setMessage("");
  setStatus(statusNew);
  if (m_strategy) {
    m_strategy->stop();
  }
  writeGroupInt("LOCKED", 0);
  m_runState = runIdle;
}

// Decides what to do while this session does not hold the group. A locked group is only mirrored;
// a free one is recovered, or claimed for a new synchronisation when start is set. Failures go to
// runFailed, which cleans up at the next step.
void MultiDeviceSyncModuleImpl::idleStep() {
  if (readGroupInt("LOCKED") != 0) {
    setMessage("Devices are synchronized by another session.");
    // The parameter is set directly because setStatus would also write to the group, which belongs
    // to the other session.
    m_statusParam->set(readGroupInt("STATUS"));
    const std::string devices = readGroupString("DEVICES");
    // The holder's list only names devices; anything else leaves ours as it is.
    if (isGroupDeviceList(devices)) {
      m_devicesParam->set(devices);
    }
    sleepFor(m_pace.heldElsewhere);
    return;
  }
  const int64_t status = readGroupInt("STATUS");
  const bool recover = m_recoverParam->value() != 0;
  const bool heldBefore = status == statusSync || status == statusAlive;
  if (recover && heldBefore) {
    if (!claimGroup()) {
      return;
    }
    QV_LOG(debug) << "Regaining group control.";
    if (!takeGroupDevices()) {
      return;
    }
    // A group left in the middle of synchronising cannot be taken up again, so it goes through the
    // failed state; only one that was alive continues with monitoring.
    if (status == statusSync) {
      setMessage("Error during synchronization.");
      m_runState = runFailed;
      return;
    }
    if (!checkDevices()) {
      m_runState = runFailed;
      return;
    }
    // Start has to be set here, since the monitoring state treats a cleared start flag as a
    // request to stop.
    m_startParam->set(int64_t(1));
    setStatus(statusAlive);
    setMessage("Multi-Device Sync done. Monitoring...");
    m_runState = runMonitoring;
    m_monitorCounter = monitorNow;
    return;
  }
  if (!m_start && status == statusNew && !m_messageParam->value().empty()) {
    m_messageParam->set(std::string());
  }
  if (!m_start) {
    return;
  }
  if (!recover && heldBefore) {
    setStatus(statusNew);
  }
  if (!checkDevices()) {
    m_runState = runFailed;
    return;
  }
  setMessage("Starting Multi-Device Sync.");
  // status still holds the value read at the top. If it was sync or alive, the reset to statusNew
  // above takes effect at a later step, which reads the node again and then claims the group.
  if (status != statusError && status != statusNew) {
    return;
  }
  if (!claimGroup()) {
    return;
  }
  // Status and device list are published only after the claim, so that a session finding the group
  // locked can mirror them. prepare() comes last, before the first sync() of the next step.
  setStatus(statusSync);
  connection().setString(groupPath("DEVICES"), m_devicesText);
  m_runState = runSynchronising;
  m_strategy->prepare();
}

// Writing KEEPALIVE asks the server for the group, and the server answers by setting LOCKED. On
// timeout the method itself sets the message and runFailed, so callers just return.
bool MultiDeviceSyncModuleImpl::claimGroup() {
  writeGroupInt("KEEPALIVE", 1);
  const auto deadline = std::chrono::steady_clock::now() + m_pace.claimLimit;
  while (readGroupInt("LOCKED") == 0) {
    // Unbounded, this wait would keep every API request waiting for a
    // server that never locks the group.
    if (std::chrono::steady_clock::now() >= deadline) {
      setMessage("Error: The synchronization group could not be claimed.");
      m_runState = runFailed;
      return false;
    }
    sleepFor(m_pace.claimPoll);
  }
  return true;
}

// Takes over the group's own device list, replacing the user's. onDevicesChanged is the
// parameter's callback and rebuilds the device maps that checkDevices then walks.
bool MultiDeviceSyncModuleImpl::takeGroupDevices() {
  const std::string devices = readGroupString("DEVICES");
  if (!isGroupDeviceList(devices)) {
    setMessage("Error: The synchronization group holds no valid device list ('" + devices + "').");
    m_runState = runFailed;
    return false;
  }
  m_devicesParam->set(devices);
  return true;
}

void MultiDeviceSyncModuleImpl::sleepFor(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

} // namespace impl
} // namespace vextro
