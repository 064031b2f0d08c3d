/*
 * Brings a group of devices onto one timestamp by driving them through a sequence of steps, one
 * step per sync() call. The sequence locks the devices to the external clock, finds the cabling
 * order by sending trigger pulses, derives trigger delays from measured line delays, and loads a
 * common timestamp with one pulse. m_procedure holds the current step and the step that follows a
 * wait, so a wait spans several calls. Delays go by device index and therefore rely on the order
 * fixed by the chain search. Failures set a message and move to sirelFailed.
 */
#include "CoreModule/MultiDeviceSync/MultiDeviceSyncStrategySirel.hpp"

#include "Logger.hpp"

#include <boost/format.hpp>

#include <algorithm>
#include <limits>

namespace vextro {
namespace impl {

namespace {

// Values for m_procedure, which holds the step as a plain number. They run in ascending order,
// except that sirelWait follows each step that calls startWait(): calibrate, measure, prepare, arm
// and start monitoring.
enum SirelStep : uint32_t {
  sirelReferenceClock = 0,
  sirelWaitClock = 1,
  sirelDiscoverChain = 2,
  sirelCalibrate = 4,
  sirelMeasure = 5,
  sirelReadDelays = 6,
  sirelAfterDelays = 7,
  sirelPrepareTimestamps = 8,
  sirelArm = 9,
  sirelSyncTimestamps = 10,
  sirelWait = 11,
  sirelStartMonitoring = 12,
  sirelDone = 13,
  sirelFailed = 14,
};

// Busy polls tolerated before giving up: counting from 0, the first 101 busy polls raise the count
// and the 102nd fails.
constexpr uint32_t sirelReferenceClockRetries = 101;
// Compared with a counter that starts at 0 and grows by one per poll, so 201 polls test the lock
// and the 202nd reports the timeout.
constexpr uint64_t sirelClockWaitLimit = 200;
/// How far ahead of every device's clock the common timestamp lies.
constexpr uint64_t sirelTimestampLead = uint64_t(1) << 37;
/// Trigger delay allowed for each hop the pulse still travels.
constexpr int64_t sirelTicksPerHop = 3333;
constexpr uint16_t sirelMonitorNow = 1000;
// This and the next constant are bit masks for the trigger node, so a reading of 3 carries both
// flags.
constexpr int64_t sirelTriggerSeen = 1;
constexpr int64_t sirelOscillatorPulseSeen = 2;

// Path templates; they go through devicePath() with a device index before a node is read or
// written.
const std::string sirelStart = "/$device$/raw/mds/start";
const std::string sirelTrigger = "/$device$/raw/mds/trigger";
const std::string sirelMode = "/$device$/raw/system/mds/mode";
const std::string sirelClockSource = "/$device$/system/clocks/referenceclock/source";
const std::string sirelClockStatus = "/$device$/system/clocks/referenceclock/status";

} // namespace

MultiDeviceSyncStrategySirel::MultiDeviceSyncStrategySirel(MultiDeviceSyncModuleImpl& module)
    : MultiDeviceSyncStrategyBase(module) {}

// Runs the current step once and returns the run state that comes next. Until sirelDone or
// sirelFailed is reached that is runSynchronising, so the caller has to keep calling.
uint32_t MultiDeviceSyncStrategySirel::sync() {
  MultiDeviceSyncModuleImpl& m = module();
  switch (m_procedure.step()) {
  case sirelReferenceClock:
    setupReferenceClock();
    break;
  case sirelWaitClock:
    waitForExternalClock();
    break;
  case sirelDiscoverChain:
    discoverTriggerChain();
    break;
  // The command goes out before startWait(), which replaces the current step. sirelMeasure runs
  // only once all devices report ready.
  case sirelCalibrate:
    m.setMessage("Trigger line delay calibration...");
    m.setStartAll(2);
    startWait("Timeout during trigger cable delay calibration. Please check the trigger cables.", 5000,
              sirelMeasure);
    break;
  case sirelMeasure:
    m.setMessage("Measuring trigger line delay...");
    m.setStartAll(3);
    startWait("Timeout during delay measurement.", 5000, sirelReadDelays);
    break;
  case sirelReadDelays:
    measureDelays();
    break;
  case sirelAfterDelays:
    m_procedure.setStep(sirelPrepareTimestamps);
    break;
  case sirelPrepareTimestamps:
    m.setMessage("Preparing to synchronize timestamps...");
    m.prepareTimestampSync();
    startWait("Timeout during prepare timestamp sync.", 5000, sirelArm);
    break;
  case sirelArm:
    m.setMessage("Arming trigger...");
    m.armTrigger();
    startWait("Timeout during arming of timestamp synchronization.", 5000, sirelSyncTimestamps);
    break;
  case sirelSyncTimestamps:
    m.setMessage("Synchronizing timestamps...");
    syncTimestamps();
    break;
  // Each call polls the devices once; the procedure then stays here, moves to the stored next
  // step, or goes to its failure step on timeout.
  case sirelWait:
    m_procedure.waitForReady(m);
    break;
  case sirelStartMonitoring:
    m.setMessage("Starting monitoring...");
    m.startMonitoring();
    startWait("Timeout during finalization.", 5000, sirelDone);
    break;
  case sirelDone:
    m.setMessage("Synchronization done. Monitoring...");
    m.setMonitorCounter(sirelMonitorNow);
    return MultiDeviceSyncModuleImpl::runMonitoring;
  // Nothing in this function leaves the step again, so repeated calls keep returning runFailed.
  case sirelFailed:
    return MultiDeviceSyncModuleImpl::runFailed;
  default:
    break;
  }
  return MultiDeviceSyncModuleImpl::runSynchronising;
}

// Reads back the clock source that setupReferenceClock() set to 1. The first device with another
// value ends the check, so the message names that device only.
bool MultiDeviceSyncStrategySirel::monitor() {
  MultiDeviceSyncModuleImpl& m = module();
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    if (m.deviceConnection().getInt(m.devicePath(device, sirelClockSource)) != 1) {
      m.appendMessage("Lost external clock with " + m.deviceName(device) + ".");
      return false;
    }
  }
  return true;
}

// Undoes the mode set in waitForExternalClock() and sends command 0 to the devices. The clock
// source is left as it is.
void MultiDeviceSyncStrategySirel::stop() {
  MultiDeviceSyncModuleImpl& m = module();
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    m.deviceConnection().syncSetInt(m.devicePath(device, sirelMode), 0);
  }
  m.setStartAll(0);
}

void MultiDeviceSyncStrategySirel::prepare() {}

// Runs in a single call with sleeps, outside the step sequence. It needs command 9 to be in the
// start node of every device, otherwise it returns before sending anything. Device 0 is then
// prepared with 13 and the others with 14 before device 0 gets 15; each device must afterwards
// show the oscillator flag in its trigger node. Monitoring starts again whether or not the pulse
// reached them all.
void MultiDeviceSyncStrategySirel::phaseSync() {
  MultiDeviceSyncModuleImpl& m = module();
  CoreConnection& connection = m.deviceConnection();
  m.setMessage("");
  if (!allStarted(9)) {
    m.setMessage("Not all devices were ready for oscillator linking, stopped\n");
    return;
  }
  commandAll(13, 14);
  m.sleepFor(m.pace().pulse);
  connection.syncSetInt(m.devicePath(0, sirelStart), 15);
  m.sleepFor(m.pace().pulse);
  bool everyDeviceSawThePulse = true;
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    if ((connection.getInt(m.devicePath(device, sirelTrigger)) & sirelOscillatorPulseSeen) == 0) {
      everyDeviceSawThePulse = false;
    }
  }
  if (!everyDeviceSawThePulse) {
    m.setMessage("Not all devices received sync. pulse, review cabling and retry!\n");
    m.setStartAll(18);
  } else {
    m.setMessage("Osc phase sync done.\n");
  }
  m.startMonitoring();
  m.appendMessage("Monitoring...");
}

bool MultiDeviceSyncStrategySirel::allStarted(int64_t command) {
  MultiDeviceSyncModuleImpl& m = module();
  bool started = true;
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    if (m.deviceConnection().getInt(m.devicePath(device, sirelStart)) != command) {
      started = false;
    }
  }
  return started;
}

void MultiDeviceSyncStrategySirel::commandAll(int64_t first, int64_t others) {
  MultiDeviceSyncModuleImpl& m = module();
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    m.deviceConnection().syncSetInt(m.devicePath(device, sirelStart), device == 0 ? first : others);
  }
}

// Belongs at the end of a step, since it overwrites the current step and resets the wait counter.
// nextStep is entered only after the devices are ready.
void MultiDeviceSyncStrategySirel::startWait(const char* timeoutMessage, uint32_t timeoutMs,
                                             uint32_t nextStep) {
  m_procedure.startWait(module(), timeoutMessage, timeoutMs, nextStep);
}

// Polls without blocking: one busy device ends the call and the step stays the same, so the next
// sync() call starts over at device 0. No clock source is written until every status reads 0.
void MultiDeviceSyncStrategySirel::setupReferenceClock() {
  MultiDeviceSyncModuleImpl& m = module();
  CoreConnection& connection = m.deviceConnection();
  if (m_referenceClockRetries == 0) {
    m.setMessage("Wait until all devices are locked to external clock...");
  }
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    if (connection.getInt(m.devicePath(device, sirelClockStatus)) != 0) {
      // The next poll comes with the next run step, about 100 ms on.
      QV_LOG(debug) << "Waiting for reference clock to finish.";
      if (m_referenceClockRetries >= sirelReferenceClockRetries) {
        m.setMessage("Timeout while waiting for extclock to be ready.");
        m_procedure.setStep(sirelFailed);
      } else {
        ++m_referenceClockRetries;
      }
      return;
    }
  }
  m.sleepFor(m.pace().settle);
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    connection.syncSetInt(m.devicePath(device, sirelClockSource), 1);
  }
  // waitForExternalClock() counts its polls from here, so the counter must be cleared before the
  // step changes.
  m.waitCounter() = 0;
  m_procedure.setStep(sirelWaitClock);
}

void MultiDeviceSyncStrategySirel::waitForExternalClock() {
  MultiDeviceSyncModuleImpl& m = module();
  // The limit is tested before the locks, so a lock that arrives only by this call is too late.
  if (m.waitCounter() > sirelClockWaitLimit) {
    m.setMessage("Timeout during external lock wait. The following device(s) did not lock in time:");
    for (size_t device = 0; device < m.deviceCount(); ++device) {
      if (!m.isExternalClockLocked(device)) {
        m.appendMessage("\nDevice " + m.deviceName(device));
      }
    }
    m_procedure.setStep(sirelFailed);
    return;
  }
  ++m.waitCounter();
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    if (!m.isExternalClockLocked(device)) {
      return;
    }
  }
  // Reached only when all devices are locked in the same poll; the mode is not switched for some
  // devices while others still wait.
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    m.deviceConnection().syncSetInt(m.devicePath(device, sirelMode), 1);
  }
  m_procedure.setStep(sirelDiscoverChain);
}

// Adds one device to m_chain per call and stays in the same step until the chain is as long as the
// device list. With three devices that takes two search passes, and the third call runs the
// closing test and fixes the order.
void MultiDeviceSyncStrategySirel::discoverTriggerChain() {
  MultiDeviceSyncModuleImpl& m = module();
  // The search starts from device 0, which therefore keeps position 0 in the chain.
  if (m_chain.empty()) {
    m_chain.push_back(0);
  }
  if (m_chain.size() < m.deviceCount()) {
    searchPass();
    return;
  }
  if (!closingTestPasses()) {
    return;
  }
  // The index written is the position in the chain: for m_chain {0, 2, 1}, device 2 gets index 1
  // and device 1 gets index 2. This has to happen before reorderDevices(), because m_chain holds
  // indexes of the old order.
  for (size_t i = 0; i < m_chain.size(); ++i) {
    m.deviceConnection().setInt(m.devicePath(m_chain[i], "/$device$/raw/mds/index"), static_cast<int64_t>(i));
  }
  m.reorderDevices(m_chain);
  m_procedure.setStep(sirelCalibrate);
  m.sleepFor(m.pace().settle);
}

// Finds the successor of the last chain member by raising its trigger and looking for the device
// that sees the pulse. With cabling 0 to 2 to 1 to 0, the first pass extends {0} to {0, 2} and the
// second to {0, 2, 1}. Exactly one device may respond, otherwise the next link is ambiguous or
// absent.
void MultiDeviceSyncStrategySirel::searchPass() {
  MultiDeviceSyncModuleImpl& m = module();
  CoreConnection& connection = m.deviceConnection();
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    connection.setInt(m.devicePath(device, sirelStart), 17);
    connection.setInt(m.devicePath(device, sirelTrigger), 0);
  }
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    connection.setInt(m.devicePath(device, sirelTrigger), 0);
  }
  // Raised only after the triggers of all devices were set to 0, so that flags left from an
  // earlier pass are not counted as a response.
  connection.setInt(m.devicePath(m_chain.back(), sirelTrigger), 1);
  m.sleepFor(m.pace().pulse);
  const PulseActivity activity = pulseActivity();
  if (activity.devices > 1) {
    failSearch("(activity found at more than 1 device)");
    return;
  }
  if (activity.devices == 0) {
    failSearch("(no activity found)");
    return;
  }
  // A device seen twice closes a loop that leaves the others out.
  if (std::find(m_chain.begin(), m_chain.end(), activity.first) != m_chain.end()) {
    failSearch("(loop not closed)");
    return;
  }
  m_chain.push_back(activity.first);
}

bool MultiDeviceSyncStrategySirel::closingTestPasses() {
  MultiDeviceSyncModuleImpl& m = module();
  clearTriggers();
  clearTriggers();
  m.deviceConnection().syncSetInt(m.devicePath(m.deviceCount() - 1, sirelTrigger), 1);
  m.sleepFor(m.pace().pulse);
  // In list order: a first device other than the first of the list breaks
  // the loop, a second one is one device too many.
  const PulseActivity activity = pulseActivity();
  if (activity.devices > 0 && activity.first != 0) {
    failSearch("(loop not closed)");
    return false;
  }
  if (activity.devices > 1) {
    failSearch("(activity found at more than 1 device)");
    return false;
  }
  return true;
}

// `first` is the lowest device index with the flag set, not the earliest in time, and it means
// something only when `devices` is above 0.
MultiDeviceSyncStrategySirel::PulseActivity MultiDeviceSyncStrategySirel::pulseActivity() {
  MultiDeviceSyncModuleImpl& m = module();
  PulseActivity activity;
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    if ((m.deviceConnection().getInt(m.devicePath(device, sirelTrigger)) & sirelTriggerSeen) != 0) {
      if (activity.devices++ == 0) {
        activity.first = device;
      }
    }
  }
  return activity;
}

void MultiDeviceSyncStrategySirel::clearTriggers() {
  MultiDeviceSyncModuleImpl& m = module();
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    m.deviceConnection().setInt(m.devicePath(device, sirelTrigger), 0);
  }
}

// Only records the failure; callers must return right afterwards so that they do not change the
// step again.
void MultiDeviceSyncStrategySirel::failSearch(const char* reason) {
  module().setMessage(std::string("Error: Check if devices are correctly connected! ") + reason);
  m_procedure.setStep(sirelFailed);
}

// Turns the measured line delays into one trigger delay per device. It expects the list to be in
// chain order already, since "after" in the sum means a higher index.
void MultiDeviceSyncStrategySirel::measureDelays() {
  MultiDeviceSyncModuleImpl& m = module();
  CoreConnection& connection = m.deviceConnection();
  const size_t n = m.deviceCount();
  // Sums of measured delays overflow 32 bits long before 64.
  int64_t total = 0;
  for (size_t device = 0; device < n; ++device) {
    const auto delay =
        static_cast<int32_t>(connection.getInt(m.devicePath(device, "/$device$/raw/mds/measure")));
    m.deviceDelays().at(device).delay = delay;
    const std::string text = (boost::format("Got delay of %d for device %lu") % delay % device).str();
    m.setMessage(text);
    QV_LOG(status) << text;
    total += delay;
  }
  // Device j waits the delays of device 0 and of the devices after it, and
  // an allowance for each hop the pulse still travels.
  std::vector<int64_t> trigDelays(n, 0);
  int64_t runningSum = 0;
  // Example with delays 10, 20 and 30, so total is 60: device 1 gets 2 * 3333 + 60 - 20 = 6706 and
  // device 2 gets 3333 + 60 - 50 = 3343. Device 0 keeps 0.
  for (size_t device = 1; device < n; ++device) {
    runningSum += m.deviceDelays().at(device).delay;
    trigDelays[device] = static_cast<int64_t>(n - device) * sirelTicksPerHop + total - runningSum;
    if (trigDelays[device] < std::numeric_limits<int32_t>::min() ||
        trigDelays[device] > std::numeric_limits<int32_t>::max()) {
      m.setMessage((boost::format("Error: Trigger delay %d for device %lu is out of range.") %
                    trigDelays[device] % device)
                       .str());
      m_procedure.setStep(sirelFailed);
      return;
    }
  }
  // Written in a separate loop, so an out-of-range delay stops the procedure before any device has
  // received a new value.
  for (size_t device = 0; device < n; ++device) {
    connection.syncSetInt(m.devicePath(device, "/$device$/raw/mds/trigdelay"), trigDelays[device]);
    QV_LOG(status) << "Set delay of " << trigDelays[device] << " for device " << device;
  }
  m_procedure.setStep(sirelAfterDelays);
}

// Reads all clocks first, then gives every device the same future value, and only then fires the
// pulse. The pulse must come last, because a device has to hold the value before it can load it.
void MultiDeviceSyncStrategySirel::syncTimestamps() {
  MultiDeviceSyncModuleImpl& m = module();
  CoreConnection& connection = m.deviceConnection();
  uint64_t largest = 0;
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    const auto time = static_cast<uint64_t>(connection.getInt(m.devicePath(device, "/$device$/status/time")));
    QV_LOG(debug) << "Timestamp device " << m.deviceName(device) << ":" << time;
    largest = std::max(largest, time);
  }
  // Based on the largest reading, so the value lies ahead of the slower clocks too: readings of
  // 500 and 800 give 800 + 137438953472 = 137438954272 for both devices.
  const uint64_t value = largest + sirelTimestampLead;
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    const std::string path = m.devicePath(device, "/$device$/RAW/SYSTEM/MDS/TIMESTAMP");
    connection.syncSetInt(path, static_cast<int64_t>(value));
    QV_LOG(debug) << path << " = " << value;
  }
  // One pulse from the first device loads the value everywhere.
  m.sleepFor(m.pace().pulse);
  connection.syncSetInt(m.devicePath(0, sirelStart), 7);
  m.sleepFor(m.pace().pulse);
  m_procedure.setStep(sirelStartMonitoring);
}

} // namespace impl
} // namespace vextro
