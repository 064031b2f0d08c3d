// The device check: every device of the list answers with a type of one
// family, and that family has a strategy.

#include "CoreModule/MultiDeviceSync/MultiDeviceSyncModuleImpl.hpp"
#include "CoreModule/MultiDeviceSync/MultiDeviceSyncStrategyOndra.hpp"
#include "CoreModule/MultiDeviceSync/MultiDeviceSyncStrategyPellas.hpp"
#include "CoreModule/MultiDeviceSync/MultiDeviceSyncStrategySirel.hpp"
#include "CoreModule/MultiDeviceSync/MultiDeviceSyncStrategyTarvo.hpp"

#include "DeviceFamily.hpp"

namespace vextro {
namespace impl {

namespace {

// Gives null for a family without a strategy; checkDevices turns that into an error message.
std::shared_ptr<MultiDeviceSyncModuleImpl::MultiDeviceSyncStrategyBase>
createSyncStrategy(uint32_t family, MultiDeviceSyncModuleImpl& module) {
  switch (family) {
  case DEVICE_FAMILY_TARVO:
    return std::make_shared<MultiDeviceSyncStrategyTarvo>(module);
  case DEVICE_FAMILY_PELLAS:
    return std::make_shared<MultiDeviceSyncStrategyPellas>(module);
  case DEVICE_FAMILY_ONDRA:
    return std::make_shared<MultiDeviceSyncStrategyOndra>(module);
  case DEVICE_FAMILY_SIREL:
    return std::make_shared<MultiDeviceSyncStrategySirel>(module);
  default:
    return nullptr;
  }
}

} // namespace

// Fills m_families, m_family, m_timebase and m_strategy, which the run step and the strategies
// rely on. A false result leaves a message for the user and no strategy.
bool MultiDeviceSyncModuleImpl::checkDevices() {
  // Dropping the old strategy first means that a failed check leaves none behind, and that a later
  // attempt starts with a new object instead of the step an earlier one had reached.
  m_strategy.reset();
  if (deviceCount() < 2) {
    setMessage("Error: Too few devices detected!");
    return false;
  }
  m_families.clear();
  for (size_t device = 0; device < deviceCount(); ++device) {
    uint32_t family = DEVICE_FAMILY_NONE;
    try {
      const std::vector<uint8_t> type = connection().getByte(devicePath(device, "/$device$/features/devtype"));
      // The type node delivers bytes, so they are joined into a string before the lookup. An
      // exception from the read or the lookup ends the check as a connection error.
      family = deviceFamilyFromString(std::string(type.begin(), type.end()));
    } catch (const std::exception&) {
      setMessage("Error: Could not connect all devices.");
      return false;
    }
    m_families.push_back(static_cast<int32_t>(family));
    // The first device is compared with itself and passes; each later one must match it, so the
    // loop stops at the first device of another family.
    if (m_families.back() != m_families.front()) {
      setMessage("Error: Devices are of incompatible types!");
      return false;
    }
  }
  m_family = static_cast<uint32_t>(m_families.front());
  // Only the first device's timebase is read, and checkTimestamps applies it to the ticks of every
  // device.
  m_timebase = connection().getDouble(devicePath(0, "/$device$/system/properties/timebase"));
  m_strategy = createSyncStrategy(m_family, *this);
  if (!m_strategy) {
    setMessage("Error: Unkown device family " + deviceFamilyToString(m_family));
    return false;
  }
  return true;
}

} // namespace impl
} // namespace vextro
