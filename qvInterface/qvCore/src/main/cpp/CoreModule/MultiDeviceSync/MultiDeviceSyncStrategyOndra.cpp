/*
 * Synchronises the devices in four steps, one or less per call of sync(), so the run loop stays
 * responsive. The first device drives the sync signal, and once all report it valid the largest
 * device timestamp is noted. A pulse seen on the first device then triggers loading one common
 * later timestamp into all of them. After a fixed number of further steps the strategy hands over
 * to monitoring. The current step lives in m_step, while the largest timestamp and the wait
 * counter are kept in the module.
 */
#include "CoreModule/MultiDeviceSync/MultiDeviceSyncStrategyOndra.hpp"

#include "CoreNode/CoreNodeTree.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/format.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace vextro {
namespace impl {

namespace {

enum OndraStep : uint32_t {
  ondraConfigure = 0,
  ondraWaitSyncValid = 1,
  ondraWaitPulse = 2,
  ondraWaitCompletion = 3,
};

/// How far ahead of the latest device time the loaded timestamp lies.
constexpr double ondraLeadSeconds = 2.0;
// The counter is compared with "<=" before it is raised, so 51 calls wait and the 52nd completes.
constexpr uint64_t ondraCompletionSteps = 50;
// Lies above the run step's monitoring interval of 20, so the first check follows at the very next
// step.
constexpr uint16_t ondraMonitorNow = 100;
constexpr int64_t ondraAllOscillators = 4294967295;

const std::string ondraEnable = "/$device$/raw/mds/enable";
const std::string ondraSource = "/$device$/raw/mds/source";
const std::string ondraDrive = "/$device$/raw/mds/drive";
const std::string ondraTimestamp = "/$device$/raw/mds/timestamp";

// A value of -1 means the revision could not be read.
struct BoardRevision {
  int major = -1;
  int minor = -1;
};

// Reads the first two numbers: "1.4.2" gives 1 and 4. Text with fewer than two pieces gives the
// unknown revision.
BoardRevision parseBoardRevision(const std::string& text) {
  std::vector<std::string> pieces;
  boost::algorithm::split(pieces, text, boost::algorithm::is_any_of("."),
                          boost::algorithm::token_compress_on);
  BoardRevision revision;
  if (pieces.size() < 2) {
    return revision;
  }
  try {
    revision.major = std::stoi(pieces[0]);
    revision.minor = std::stoi(pieces[1]);
  } catch (const std::logic_error&) {
    // std::stoi throws invalid_argument or out_of_range, both logic errors. For "1.x" the major
    // number is already stored by then, so the whole revision is reset.
    revision = BoardRevision();
  }
  return revision;
}

bool isOldBoard(const BoardRevision& revision) {
  // Revision 1.3 is old, while 1.4 and 2.0 are not. An unknown revision of -1 counts as old.
  return !(revision.major > 1 || (revision.major == 1 && revision.minor > 3));
}

} // namespace

// Warns only about a mixture: {"1.3", "1.4", "1.4"} reports 1 out of 3, but three times "1.3"
// gives an empty string, as does an empty list.
std::string checkHardwareRevisions(const std::vector<std::string>& revisions) {
  const auto old = std::count_if(revisions.begin(), revisions.end(), [](const std::string& text) {
    return isOldBoard(parseBoardRevision(text));
  });
  const bool allEqual =
      std::adjacent_find(revisions.begin(), revisions.end(), std::not_equal_to<>()) == revisions.end();
  if (old == 0 || allEqual) {
    return std::string();
  }
  return (boost::format(
              "\nWarning: found %d out of %d devices with hardware revision < 1.4. Degraded precision "
              "is expected.") %
          old % revisions.size())
      .str();
}

MultiDeviceSyncStrategyOndra::MultiDeviceSyncStrategyOndra(MultiDeviceSyncModuleImpl& module)
    : MultiDeviceSyncStrategyBase(module) {}

// Steps that are still waiting leave m_step alone and are repeated by the next call. Only an
// unusable timebase returns runFailed here.
uint32_t MultiDeviceSyncStrategyOndra::sync() {
  switch (m_step) {
  case ondraConfigure:
    if (!timebaseUsable()) {
      return MultiDeviceSyncModuleImpl::runFailed;
    }
    configure();
    break;
  case ondraWaitSyncValid:
    waitForSyncValid();
    break;
  case ondraWaitPulse:
    waitForSyncPulse();
    break;
  default:
    return waitForCompletion();
  }
  return MultiDeviceSyncModuleImpl::runSynchronising;
}

// Timestamps come first; checkTimestamps sets its own message. The device nodes are read inside a
// try block, so a lost device becomes a failed check with a message rather than an exception out
// of run().
bool MultiDeviceSyncStrategyOndra::monitor() {
  MultiDeviceSyncModuleImpl& m = module();
  if (!m.checkTimestamps(0.5)) {
    return false;
  }
  try {
    for (size_t device = 0; device < m.deviceCount(); ++device) {
      if (m.deviceConnection().getInt(m.devicePath(device, "/$device$/raw/mds/armed")) != 1) {
        m.setMessage("Device " + m.deviceName(device) + " not able to synchronize.");
        return false;
      }
    }
  } catch (const std::exception&) {
    m.setMessage("Unable to get armed state from all devices.");
    return false;
  }
  return true;
}

void MultiDeviceSyncStrategyOndra::stop() {
  MultiDeviceSyncModuleImpl& m = module();
  CoreConnection& connection = m.deviceConnection();
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    connection.setInt(m.devicePath(device, ondraEnable), 0);
    connection.setInt(m.devicePath(device, ondraSource), 0);
    connection.setInt(m.devicePath(device, ondraDrive), 0);
  }
}

void MultiDeviceSyncStrategyOndra::prepare() {}

// Selects the oscillators on a device before triggering their reset, then blocks for the
// configured time after all devices have been told.
void MultiDeviceSyncStrategyOndra::phaseSync() {
  MultiDeviceSyncModuleImpl& m = module();
  CoreConnection& connection = m.deviceConnection();
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    connection.setInt(m.devicePath(device, "/$device$/raw/mds/oscresetmask"), ondraAllOscillators);
    connection.setInt(m.devicePath(device, "/$device$/raw/mds/oscreset"), 1);
  }
  m.sleepFor(m.pace().oscillatorReset);
}

bool MultiDeviceSyncStrategyOndra::timebaseUsable() {
  MultiDeviceSyncModuleImpl& m = module();
  const double timebase = m.timebase();
  const double ticks = ondraLeadSeconds / timebase;
  // The condition is negated so that NaN, for which every comparison is false, is rejected too.
  // The bound of 2^63 is the first value an int64_t cannot hold, so the cast below stays defined.
  if (!(std::isfinite(timebase) && timebase > 0.0 && ticks < std::ldexp(1.0, 63))) {
    m.setMessage(
        (boost::format("Error: Unusable timebase %g s of device %s.") % timebase % m.deviceName(0)).str());
    return false;
  }
  // For a timebase of half a microsecond the two seconds come to about 4 million ticks.
  // waitForSyncPulse adds this lead, so sync() must run this check before the other steps.
  m_leadTicks = static_cast<int64_t>(ticks);
  return true;
}

void MultiDeviceSyncStrategyOndra::configure() {
  MultiDeviceSyncModuleImpl& m = module();
  CoreConnection& connection = m.deviceConnection();
  const size_t n = m.deviceCount();
  // Every device is disabled and has its source set before any is enabled again, so none starts on
  // its former settings.
  for (size_t device = 0; device < n; ++device) {
    connection.setInt(m.devicePath(device, ondraEnable), 0);
    connection.setInt(m.devicePath(device, ondraSource), 1);
  }
  // The loop starts at 1: the first device is left out of the external clock setting, and it alone
  // drives the signal below.
  for (size_t device = 1; device < n; ++device) {
    connection.setInt(m.devicePath(device, "/$device$/system/extclk"), 1);
  }
  connection.setInt(m.devicePath(0, ondraDrive), 1);
  for (size_t device = 0; device < n; ++device) {
    connection.setInt(m.devicePath(device, ondraEnable), 1);
    connection.setInt(m.devicePath(device, "/$device$/raw/mds/epsilonlow"), 15);
    connection.setInt(m.devicePath(device, "/$device$/raw/mds/epsilonhigh"), 15);
  }
  m.setMessage("Waiting for sync pulse on all devices.");
  m_step = ondraWaitSyncValid;
}

void MultiDeviceSyncStrategyOndra::waitForSyncValid() {
  MultiDeviceSyncModuleImpl& m = module();
  CoreConnection& connection = m.deviceConnection();
  bool valid = true;
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    if (connection.getInt(m.devicePath(device, "/$device$/raw/mds/syncvalid")) != 1) {
      valid = false;
    }
  }
  // One device without a valid signal is enough to come back at the next step; this wait has no
  // limit of its own and ends early only when the run is stopped or fails.
  if (!valid) {
    return;
  }
  int64_t& largest = m.largestTimestamp();
  // The module's value may stem from an earlier run, so it is cleared before the maximum is taken.
  largest = 0;
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    largest = std::max(largest, connection.getInt(m.devicePath(device, ondraTimestamp)));
  }
  // Only the first device's timestamp is subscribed, as the pulse that waitForSyncPulse polls for.
  connection.subscribe(m.devicePath(0, ondraTimestamp));
  m.setMessage("Waiting for pulse to start sync.");
  m_step = ondraWaitPulse;
}

void MultiDeviceSyncStrategyOndra::waitForSyncPulse() {
  MultiDeviceSyncModuleImpl& m = module();
  CoreConnection& connection = m.deviceConnection();
  CoreNodeTree pulse;
  connection.poll(0.02, 20, pulse, 0, 1);
  // An empty result means no pulse arrived during this short poll, so the subscription stays and
  // the next step polls again.
  if (pulse.empty()) {
    return;
  }
  connection.unsubscribe(m.devicePath(0, ondraTimestamp));
  const int64_t timestamp = m.largestTimestamp() + m_leadTicks;
  // The same timestamp is loaded into all devices before the first reset is triggered, so no
  // device is reset while another still lacks its value. The two loops must not be merged.
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    connection.setInt(m.devicePath(device, ondraTimestamp), timestamp);
  }
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    connection.setInt(m.devicePath(device, "/$device$/raw/mds/dspreset"), 1);
  }
  m.setMessage("Waiting for synchronization to complete.");
  m.waitCounter() = 0;
  m_step = ondraWaitCompletion;
}

uint32_t MultiDeviceSyncStrategyOndra::waitForCompletion() {
  MultiDeviceSyncModuleImpl& m = module();
  if (m.waitCounter() <= ondraCompletionSteps) {
    ++m.waitCounter();
    return MultiDeviceSyncModuleImpl::runSynchronising;
  }
  // The revisions are read first, so the message never shows without its
  // warning.
  m.setMessage("Sync Done. Monitoring..." + revisionWarning());
  m.setMonitorCounter(ondraMonitorNow);
  return MultiDeviceSyncModuleImpl::runMonitoring;
}

std::string MultiDeviceSyncStrategyOndra::revisionWarning() {
  MultiDeviceSyncModuleImpl& m = module();
  std::vector<std::string> revisions;
  for (size_t device = 0; device < m.deviceCount(); ++device) {
    revisions.push_back(
        m.deviceConnection().getString(m.devicePath(device, "/$device$/system/boardrevisions/0")));
  }
  return checkHardwareRevisions(revisions);
}

} // namespace impl
} // namespace vextro
