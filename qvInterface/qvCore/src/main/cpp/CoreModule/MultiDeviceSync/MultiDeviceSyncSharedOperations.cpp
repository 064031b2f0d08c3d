// What several strategies do with the module's devices: commands to all of
// them, the readiness and external-clock checks, the timestamp comparison and
// the trigger delays before a timestamp synchronisation.

#include "CoreModule/MultiDeviceSync/MultiDeviceSyncModuleImpl.hpp"

#include "DeviceFamily.hpp"
#include "Logger.hpp"

#include <boost/format.hpp>

#include <cmath>

namespace vextro {
namespace impl {

namespace {

const std::string mdsStartNode = "/$device$/raw/mds/start";
const std::string mdsReadyNode = "/$device$/raw/mds/ready";
const std::string mdsTrigDelayNode = "/$device$/raw/mds/trigdelay";
const std::string mdsTimeNode = "/$device$/status/time";
constexpr int64_t mdsErrorBit = 8;

} // namespace

void MultiDeviceSyncModuleImpl::setStartAll(int64_t value) {
  for (size_t device = 0; device < deviceCount(); ++device) {
    connection().syncSetInt(devicePath(device, mdsStartNode), value);
  }
}

// The first device gets a different command from the others, and they are written in list order.
void MultiDeviceSyncModuleImpl::armTrigger() {
  for (size_t device = 0; device < deviceCount(); ++device) {
    connection().syncSetInt(devicePath(device, mdsStartNode), device == 0 ? 11 : 12);
  }
}

void MultiDeviceSyncModuleImpl::startMonitoring() { setStartAll(9); }

// Walks the devices from last to first. Families other than Pellas only get the start command; for
// Pellas the trigger delay is written before it.
void MultiDeviceSyncModuleImpl::prepareTimestampSync() {
  const size_t n = deviceCount();
  int64_t delaySum = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t device = n - 1 - i;
    if (m_family == DEVICE_FAMILY_PELLAS) {
      // Each device waits for the time the pulse still travels back along
      // the ring to the first device.
      delaySum += m_deviceDelays.at((n - i) % n).delay;
      if (device != 0) {
        QV_LOG(status) << "Setting delay for device " << device << " to " << delaySum;
        connection().setInt(devicePath(device, mdsTrigDelayNode), delaySum);
      } else {
        connection().setInt(devicePath(device, mdsTrigDelayNode), 0);
      }
    }
    connection().syncSetInt(devicePath(device, mdsStartNode), 10);
  }
}

// Asks every device even after one has failed, so the log names each one that is not ready. The
// result is true only if each device has at least one bit of the mask and none reports an error.
bool MultiDeviceSyncModuleImpl::allDevicesReady(uint32_t mask) {
  bool ready = true;
  for (size_t device = 0; device < deviceCount(); ++device) {
    const int64_t value = connection().getInt(devicePath(device, mdsReadyNode));
    const uint64_t bits = static_cast<uint64_t>(value);
    if ((bits & mask) == 0) {
      QV_LOG(debug) << devicePath(device, "$device$ does not have the state ") << mask << " - has " << (bits & 0xff)
                    << " (" << bits << ")";
      ready = false;
    }
    // The error bit is tested apart from the mask: a value of 9 with mask 1 has the wanted bit,
    // yet counts as not ready. m_deviceError makes run() fail the synchronisation at the end of
    // this step.
    if ((value & mdsErrorBit) != 0) {
      QV_LOG(debug) << devicePath(device, "Error received from $device$");
      ready = false;
      m_deviceError = true;
    }
  }
  return ready;
}

// Sirel devices need two nodes to agree, the reference clock's status and its source; the others
// answer with a single node.
bool MultiDeviceSyncModuleImpl::isExternalClockLocked(size_t device) {
  if (static_cast<uint32_t>(m_families.at(device)) == DEVICE_FAMILY_SIREL) {
    return connection().getInt(devicePath(device, "/$device$/system/clocks/referenceclock/status")) == 0 &&
           connection().getInt(devicePath(device, "/$device$/system/clocks/referenceclock/source")) == 1;
  }
  return connection().getInt(devicePath(device, "/$device$/system/extclk")) == 1;
}

// Compares each device with the next in seconds. With a tolerance of 0.5, times of 10.0, 10.2 and
// 11.0 pass the first pair and stop at the second with 0.8. On failure the message is set here, so
// callers need not add one.
bool MultiDeviceSyncModuleImpl::checkTimestamps(double tolerance) {
  double difference = 0.0;
  try {
    // Writing device + 1 on the left avoids subtracting from an unsigned count, which would wrap
    // around for an empty list.
    for (size_t device = 0; device + 1 < deviceCount(); ++device) {
      const double first = double(connection().getInt(devicePath(device, mdsTimeNode))) * m_timebase;
      const double second = double(connection().getInt(devicePath(device + 1, mdsTimeNode))) * m_timebase;
      difference = std::fabs(first - second);
      if (difference > tolerance) {
        break;
      }
    }
  } catch (const std::exception&) {
    setMessage("Unable to get timestamp from all devices.");
    return false;
  }
  // The loop leaves early only on a mismatch, so difference still holds the value that exceeded
  // the tolerance.
  if (difference > tolerance) {
    setMessage("Timestamp mismatch detected (" + (boost::format("%f") % difference).str() + "). ");
    return false;
  }
  return true;
}

} // namespace impl
} // namespace vextro
