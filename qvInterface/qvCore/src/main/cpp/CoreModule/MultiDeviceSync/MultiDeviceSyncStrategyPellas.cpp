/*
 * Synchronises devices whose triggers form a ring, as a sequence of commands, each followed by a
 * wait for the devices to become ready. sync() carries out one step per call: it sends a command
 * and gives m_procedure a timeout message, a time limit and the step to go on with. The external
 * clock comes first, then the trigger delays are measured, the slower clocks aligned, and a common
 * timestamp loaded. The first device always gets its own command where one triggers the rest. The
 * last step starts monitoring.
 */
#include "CoreModule/MultiDeviceSync/MultiDeviceSyncStrategyPellas.hpp"

#include "Logger.hpp"

#include <boost/format.hpp>

#include <algorithm>

namespace vextro {
namespace impl {

namespace {

// The numbers are the values m_procedure stores as its step, and startWait receives them as the
// step to go on with.
enum PellasStep : uint32_t {
  pellasEnableClock = 0,
  pellasWaitClock = 1,
  // Not reached from the clock wait, which goes on to 3; kept as an entry.
  pellasCalibrateEntry = 2,
  pellasCalibrate = 3,
  pellasMeasure = 4,
  pellasReadDelays = 5,
  pellasSlowClocks = 6,
  pellasPrepareTimestamps = 7,
  pellasArm = 8,
  pellasSyncTimestamps = 9,
  pellasWait = 10,
  pellasStartMonitoring = 11,
  pellasDone = 12,
  pellasFailed = 13,
};

// The wait compares before counting, so the clocks are checked in 51 calls and the 52nd reports
// the timeout.
constexpr uint64_t pellasClockWaitLimit = 50;
/// How far ahead of every device's clock the common timestamp lies.
constexpr uint64_t pellasTimestampLead = uint64_t(1) << 37;
/// Ticks a pulse needs from one device of the ring to the next.
constexpr uint64_t pellasTicksPerHop = 8;
constexpr uint16_t pellasMonitorNow = 1000;

const std::string pellasStart = "/$device$/raw/mds/start";

} // namespace

MultiDeviceSyncStrategyPellas::MultiDeviceSyncStrategyPellas(MultiDeviceSyncModuleImpl& module)
    : MultiDeviceSyncStrategyBase(module) {}

// Stays in the synchronising state for all steps but the last two. A switch case either sends a
// command and calls startWait, or calls a helper that sets the next step itself.
uint32_t MultiDeviceSyncStrategyPellas::sync() {
  MultiDeviceSyncModuleImpl& m = module();
  switch (m_procedure.step()) {
  case pellasEnableClock:
    m.setMessage("Wait until all devices are locked to external clock...");
    enableExternalClock();
    break;
  case pellasWaitClock:
    waitForExternalClock();
    break;
  case pellasCalibrateEntry:
  case pellasCalibrate:
    m.setMessage("Trigger line delay calibration...");
    m.setStartAll(2);
    // The command goes out before the wait begins, and the message is the one meant for the user
    // if the devices do not get ready within the given milliseconds.
    startWait("Timeout during trigger cable delay calibration. Please check the trigger cables.", 5000, pellasMeasure);
    break;
  case pellasMeasure:
    m.setMessage("Measuring trigger line delay...");
    m.setStartAll(3);
    startWait("Timeout during delay measurement.", 5000, pellasReadDelays);
    break;
  case pellasReadDelays:
    // Only reads and writes nodes, with no device action to wait for, so it moves straight on to
    // pellasSlowClocks.
    measureDelays();
    break;
  case pellasSlowClocks:
    m.setMessage("Synchronizing slower clocks...");
    startSlowClockSync();
    startWait("Timeout during phase synchronization.", 12000, pellasPrepareTimestamps);
    break;
  case pellasPrepareTimestamps:
    m.setMessage("Preparing to synchronize timestamps...");
    m.prepareTimestampSync();
    startWait("Timeout during prepare timestamp sync.", 5000, pellasArm);
    break;
  case pellasArm:
    m.setMessage("Arming trigger...");
    m.armTrigger();
    startWait("Timeout during arming of timestamp synchronization.", 5000, pellasSyncTimestamps);
    break;
  case pellasSyncTimestamps:
    m.setMessage("Synchronizing timestamps...");
    syncTimestamps();
    startWait("Timeout during timestamp synchronization.", 5000, pellasStartMonitoring);
    break;
  case pellasWait:
    m_procedure.waitForReady(m);
    break;
  case pellasStartMonitoring:
    m.setMessage("Starting monitoring...");
    m.startMonitoring();
    startWait("Timeout during finalization.", 5000, pellasDone);
    break;
  case pellasDone:
    m.setMessage("Synchronization done. Monitoring...");
    // The counter is set far above the monitoring interval, so the first check comes at the next
    // step.
    m.setMonitorCounter(pellasMonitorNow);
    return MultiDeviceSyncModuleImpl::runMonitoring;
  case pellasFailed:
    return MultiDeviceSyncModuleImpl::runFailed;
  default:
    break;
  }
  return MultiDeviceSyncModuleImpl::runSynchronising;
}

// Fails when neighbouring timestamps drift more than half a second apart or a device no longer
// reports the external clock. The clock text is appended to the message already shown.
bool MultiDeviceSyncStrategyPellas::monitor() {
  MultiDeviceSyncModuleImpl& m = module();
  if (!m.checkTimestamps(0.5)) {
    return false;
  }
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    if (m.deviceConnection().getInt(m.devicePath(device, "/$device$/system/extclk")) != 1) {
      m.appendMessage("Lost external clock with " + m.deviceName(device) + ".");
      return false;
    }
  }
  return true;
}

void MultiDeviceSyncStrategyPellas::stop() { module().setStartAll(0); }

// Runs after the group is claimed and before the first sync(). Readiness and start are cleared on
// the devices so that values left from an earlier run are not taken for answers to the new
// commands.
void MultiDeviceSyncStrategyPellas::prepare() {
  MultiDeviceSyncModuleImpl& m = module();
  CoreConnection& connection = m.deviceConnection();
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    connection.syncSetInt(m.devicePath(device, "/$device$/raw/mds/ready"), 0);
    connection.syncSetInt(m.devicePath(device, pellasStart), 0);
  }
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    // The index is the device's position in the list, the same order in which the ring's delays
    // are added up.
    connection.setInt(m.devicePath(device, "/$device$/raw/mds/index"), static_cast<int64_t>(device));
  }
}

void MultiDeviceSyncStrategyPellas::phaseSync() { module().setMessage("Osc sync not supported on Pellas."); }

void MultiDeviceSyncStrategyPellas::startWait(const char* timeoutMessage, uint32_t timeoutMs, uint32_t nextStep) {
  m_procedure.startWait(module(), timeoutMessage, timeoutMs, nextStep);
}

// Asks all devices for the external clock without waiting, then clears the counter that
// waitForExternalClock uses as its limit.
void MultiDeviceSyncStrategyPellas::enableExternalClock() {
  MultiDeviceSyncModuleImpl& m = module();
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    m.deviceConnection().syncSetInt(m.devicePath(device, "/$device$/system/extclk"), 1);
  }
  m.waitCounter() = 0;
  m_procedure.setStep(pellasWaitClock);
}

void MultiDeviceSyncStrategyPellas::waitForExternalClock() {
  MultiDeviceSyncModuleImpl& m = module();
  // The limit is tested before the clocks. The clocks are then read once more to name the devices
  // still unlocked, so a device that locked in the meantime is not listed.
  if (m.waitCounter() > pellasClockWaitLimit) {
    m.setMessage("Timeout during external lock wait. The following device(s) did not lock in time:");
    for (size_t device = 0; device < m.deviceCount(); ++device) {
      if (!m.isExternalClockLocked(device)) {
        m.appendMessage("\nDevice " + m.deviceName(device));
      }
    }
    m_procedure.setStep(pellasFailed);
    return;
  }
  ++m.waitCounter();
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    if (!m.isExternalClockLocked(device)) {
      // A single unlocked device ends the check; the step stays the same, so the next call tries
      // again.
      return;
    }
  }
  m_procedure.setStep(pellasCalibrate);
}

void MultiDeviceSyncStrategyPellas::measureDelays() {
  MultiDeviceSyncModuleImpl& m = module();
  CoreConnection& connection = m.deviceConnection();
  int64_t delaySum = 0;
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    const auto delay = static_cast<int32_t>(connection.getInt(m.devicePath(device, "/$device$/raw/mds/measure")));
    // The first device's delay is stored too, although it is not added below: prepareTimestampSync
    // later starts its own sum with it.
    m.deviceDelays().at(device).delay = delay;
    const std::string text = (boost::format("Got delay of %d for device %lu") % delay % device).str();
    m.setMessage(text);
    QV_LOG(status) << text;
    if (device != 0) {
      // Delays add up along the ring. With 5, 7 and 9 measured, device 1 gets 7 and device 2 gets
      // 7 + 9 = 16. These values serve the slower clocks' alignment; prepareTimestampSync writes
      // new ones afterwards.
      delaySum += delay;
      connection.syncSetInt(m.devicePath(device, "/$device$/raw/mds/trigdelay"), delaySum);
    }
  }
  m_procedure.setStep(pellasSlowClocks);
}

void MultiDeviceSyncStrategyPellas::startSlowClockSync() {
  MultiDeviceSyncModuleImpl& m = module();
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    m.deviceConnection().syncSetInt(m.devicePath(device, pellasStart), device == 0 ? 5 : 6);
  }
}

// Finds the latest clock of all devices, adds the lead, and gives each device a timestamp that
// allows for the pulse's travel time.
void MultiDeviceSyncStrategyPellas::syncTimestamps() {
  MultiDeviceSyncModuleImpl& m = module();
  CoreConnection& connection = m.deviceConnection();
  const size_t n = m.deviceCount();
  uint64_t largest = 0;
  for (size_t device = 0; device < n; ++device) {
    const auto time = static_cast<uint64_t>(connection.getInt(m.devicePath(device, "/$device$/status/time")));
    QV_LOG(debug) << "Timestamp device " << m.deviceName(device) << ":" << time;
    largest = std::max(largest, time);
  }
  const uint64_t base = largest + pellasTimestampLead;
  for (size_t device = 0; device < n; ++device) {
    // The first device is reached last: after every other device of the ring.
    const uint64_t place = device == 0 ? n - 1 : device - 1;
    const uint64_t value = base + pellasTicksPerHop * place;
    const std::string path = m.devicePath(device, "/$device$/raw/mds/timestamp");
    connection.syncSetInt(path, static_cast<int64_t>(value));
    QV_LOG(debug) << path << " = " << value;
    // The other devices are started inside the loop, each after its own timestamp has been
    // written, while the first is only loaded here.
    if (device != 0) {
      connection.syncSetInt(m.devicePath(device, pellasStart), 8);
    }
  }
  // The first device is started last, when all timestamps are loaded and the others have their
  // start command. Sending this earlier could let the trigger run before they are prepared.
  connection.syncSetInt(m.devicePath(0, pellasStart), 7);
}

} // namespace impl
} // namespace vextro
