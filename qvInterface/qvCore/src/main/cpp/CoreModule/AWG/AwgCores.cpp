// The AWG cores the module addresses, and the sequencers' enable state.

#include "CoreModule/AWG/AwgModuleImpl.hpp"

#include "CoreModule/ModuleDevice.hpp"
#include "Logger.hpp"
#include "PlaceholderMap.hpp"
#include "QVEvent.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vextro {
namespace impl {

namespace {

constexpr char channelGroupingTemplate[] = "/$device$/system/awg/channelgrouping";
constexpr char groupDevicesTemplate[] = "/QV/MDS/GROUPS/$group$/DEVICES";
constexpr char groupStatusTemplate[] = "/QV/MDS/GROUPS/$group$/STATUS";
constexpr char deviceTypeTemplate[] = "/$device$/features/devtype";
constexpr char enableTemplate[] = "/$device$/awgs/$index$/enable";
// A device reporting this value takes its cores from the MDS group; other values group cores
// within one device.
constexpr int64_t multiDeviceGrouping = -1;
constexpr int64_t groupSynchronised = 2;
constexpr uint64_t largestChannelGrouping = 2;

bool isAwgDeviceName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    // The cast is needed because isalnum is undefined for negative char values.
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
  });
}

std::string awgDevicePath(const char* pathTemplate, const std::string& device) {
  return PlaceholderMap("device", device).replace(pathTemplate);
}

} // namespace

// Called before a name is put into a node path, where a slash or wildcard would address other
// nodes.
void AwgModuleImpl::checkDeviceName(const std::string& name) const {
  if (!isAwgDeviceName(name)) {
    QV_THROW(QVAPIException("Device name '" + name + "' is ill formed."));
  }
}

// Core 1 of "dev4100" gives "/dev4100/awgs/1/enable".
std::string AwgModuleImpl::enablePath(const std::string& device, uint64_t core) const {
  PlaceholderMap map("device", device);
  map.set("index", core);
  return map.replace(enableTemplate);
}

// Fills the parallel lists m_targetDevices and m_targetCores, where entry i names one core, and
// picks the master entry and the index to watch. With report set it also writes status text and
// the grouping nodes. It relies on m_deviceFamily being current. When it returns false the lists
// are empty, but m_coreCount may still hold an old value, so callers must check the result.
bool AwgModuleImpl::detectAwgCores(bool report) {
  m_targetDevices.clear();
  m_targetCores.clear();
  m_masterTarget = 0;
  m_enableIndex = 0;
  checkDeviceName(m_device);
  const int64_t grouping = connection().getInt(awgDevicePath(channelGroupingTemplate, m_device));
  uint64_t deviceCount = 1;
  if (grouping == multiDeviceGrouping) {
    if (!readGroupDevices(report)) {
      return false;
    }
    for (const std::string& device : m_groupDevices) {
      if (getDeviceFamily(connection(), device) != m_deviceFamily) {
        if (report) {
          appendStatus("All synchronized devices must be of the same type");
        }
        return false;
      }
    }
    if (report) {
      for (const std::string& device : m_groupDevices) {
        // Puts every device of the group into multi-device grouping. This is skipped without
        // report, so that a quiet detection only reads from the devices.
        connection().setInt(awgDevicePath(channelGroupingTemplate, device), multiDeviceGrouping);
      }
    }
    if (m_deviceFamily == DEVICE_FAMILY_SIREL) {
      addSirelGroupCores();
    } else {
      m_coreCount = m_groupDevices.size();
      m_targetDevices = m_groupDevices;
      // Devices outside the SIREL family contribute a single core each, so the core number is 0
      // throughout.
      m_targetCores.assign(m_groupDevices.size(), 0);
    }
    deviceCount = m_groupDevices.size();
  } else {
    m_groupDevices = {m_device};
    if (m_deviceFamily == DEVICE_FAMILY_SIREL) {
      // The cast turns other negative values into huge ones, so this one test catches both ends of
      // the range.
      if (static_cast<uint64_t>(grouping) > largestChannelGrouping) {
        QV_LOG(warning) << "Invalid channel grouping value: " << grouping;
        m_coreCount = 1;
      } else {
        // Groupings 0, 1 and 2 give 1, 2 and 4 cores.
        m_coreCount = uint64_t(1) << grouping;
      }
      // Index 1 with two cores per group starts at core 2, so cores 2 and 3 are addressed.
      const uint64_t first = static_cast<uint64_t>(int64_t(m_index)) * m_coreCount;
      for (uint64_t i = 0; i < m_coreCount; ++i) {
        m_targetDevices.push_back(m_device);
        m_targetCores.push_back(first + i);
      }
    } else {
      m_coreCount = 1;
      m_targetDevices = {m_device};
      m_targetCores = {0};
    }
  }
  // The other families have one core per device, core 0, whatever the index.
  if (m_deviceFamily == DEVICE_FAMILY_SIREL) {
    // With cores paired on one device, the node to watch is the first of the pair: index 1 watches
    // core 2. Otherwise the index is used directly.
    m_enableIndex = m_groupDevices.size() == 1 && m_coreCount == 2 ? 2 * int64_t(m_index) : m_index;
  }
  if (report) {
    appendStatus("Detected " + std::to_string(deviceCount) + " devices with a total of " +
                 std::to_string(m_coreCount) + " AWG cores.");
  }
  return true;
}

// Reads the members of the MDS group and accepts them only if there are at least two and the
// group's status says they are synchronised.
bool AwgModuleImpl::readGroupDevices(bool report) {
  const PlaceholderMap group("group", std::to_string(m_mdsGroup));
  const std::string text = connection().getString(group.replace(groupDevicesTemplate));
  std::vector<std::string> names;
  boost::algorithm::split(names, text, boost::algorithm::is_any_of(","), boost::algorithm::token_compress_on);
  // Splitting an empty text yields one empty name, which would otherwise count as a device.
  names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
  // A name of anything but letters and digits could make a path name other
  // nodes (a wildcard, a slash): the group is refused as if it named none.
  if (!std::all_of(names.begin(), names.end(), isAwgDeviceName)) {
    names.clear();
  }
  m_groupDevices = names;
  if (m_groupDevices.size() < 2) {
    if (report) {
      appendStatus(m_groupDevices.empty() ? "No synchronized devices found."
                                          : "Not enough synchronized devices found.");
    }
    return false;
  }
  if (connection().getInt(group.replace(groupStatusTemplate)) != groupSynchronised) {
    if (report) {
      appendStatus("MDS Devices not synchronized.");
    }
    return false;
  }
  return true;
}

void AwgModuleImpl::addSirelGroupCores() {
  m_coreCount = 0;
  for (size_t d = 0; d < m_groupDevices.size(); ++d) {
    const std::string& device = m_groupDevices[d];
    const std::string type = connection().getString(awgDevicePath(deviceTypeTemplate, device));
    // Other type names contribute no cores, so the device adds nothing to the target lists.
    const uint64_t cores = type == "Sirel8" ? 4 : type == "Sirel4" ? 2 : 0;
    if (d == 0) {
      // The first device's last core of a Sirel8, its first of a Sirel4.
      m_masterTarget = cores == 4 ? 3 : 0;
    }
    for (uint64_t k = 0; k < cores; ++k) {
      m_targetDevices.push_back(device);
      m_targetCores.push_back(k);
    }
    m_coreCount += cores;
  }
}

// The order matters: detection needs the family, and the path to watch needs the index that
// detection finds. A failed detection is not an error here; the index is then 0 and core 0 is
// watched.
void AwgModuleImpl::onChangeDevice() {
  if (!m_device.empty()) {
    checkDeviceName(m_device);
    m_deviceFamily = getDeviceFamily(connection(), m_device);
    detectAwgCores(false);
    handleUnsubscribe("*", true);
    const std::string path = enablePath(m_device, static_cast<uint64_t>(m_enableIndex));
    handleSubscribe(path, true);
    // Asks for the current value as an event, so that pollEnableEvent learns the present state and
    // not just later changes.
    connection().asyncGetAsEvent(path);
  }
  resetStateIfRunning();
}

void AwgModuleImpl::pollEnableEvent() {
  QVEvent& event = *m_event;
  // Cleared first, because a type or count of zero after the poll is how an empty result is
  // recognised.
  event.valueType = 0;
  event.count = 0;
  event.length = 0;
  event.path[0] = '\0';
  connection().pollEventRaw(event, 1);
  if (event.valueType == 0 || event.count == 0) {
    return;
  }
  // Both paths are lowered, so a difference in letter case does not hide the event.
  const std::string watched =
      boost::algorithm::to_lower_copy(enablePath(m_device, static_cast<uint64_t>(m_enableIndex)));
  const std::string path = boost::algorithm::to_lower_copy(std::string(event.path));
  // The payload is an 8-byte timestamp followed by the 8-byte value, so fewer than 16 bytes cannot
  // hold both.
  if (path == watched && event.valueType == VT_INTEGER_TS && event.length >= 2 * sizeof(int64_t)) {
    int64_t value = 0;
    std::memcpy(&value, event.value + sizeof(uint64_t), sizeof(value));
    // Marks the change as coming from the device, so that onChangeAwgEnable does not write it
    // straight back.
    m_updatingFromDevice = true;
    m_awgEnableParam->set(value);
    m_updatingFromDevice = false;
  }
}

// Guards the index into the lists: the master entry must exist before onChangeAwgEnable uses it.
bool AwgModuleImpl::coreListValid() const {
  return m_coreCount != 0 && !m_targetDevices.empty() && !m_targetCores.empty() &&
         m_masterTarget < m_targetDevices.size();
}

// Switches all addressed cores with the master last on enabling and first on disabling, so the
// others are already enabled when the master starts and are switched off after it.
void AwgModuleImpl::onChangeAwgEnable() {
  if (m_updatingFromDevice) {
    return;
  }
  // A list still invalid after a new discovery has no core to switch.
  if (!coreListValid() && (!detectAwgCores(false) || !coreListValid())) {
    return;
  }
  const std::string master = enablePath(m_targetDevices[m_masterTarget], m_targetCores[m_masterTarget]);
  const size_t cores = std::min(m_targetDevices.size(), m_targetCores.size());
  if (m_awgEnable) {
    for (size_t i = 0; i < cores; ++i) {
      if (i != m_masterTarget) {
        connection().setInt(enablePath(m_targetDevices[i], m_targetCores[i]), 1);
      }
    }
    // Gives the other cores time to take up their enable, which was sent with setInt rather than
    // syncSetInt.
    pause(m_pace.masterEnable);
    connection().syncSetInt(master, 1);
  } else {
    connection().syncSetInt(master, 0);
    for (size_t i = 0; i < cores; ++i) {
      if (i != m_masterTarget) {
        connection().syncSetInt(enablePath(m_targetDevices[i], m_targetCores[i]), 0);
      }
    }
  }
}

} // namespace impl
} // namespace vextro
