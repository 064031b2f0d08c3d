/*
 * Holds the module's parameters and the basic operations that the run step and the strategies
 * build on. A change of the group or device parameter rebuilds the placeholder maps, and node
 * paths are made by filling templates from those maps. Group nodes on the server carry the state
 * shared between sessions, so setStatus keeps the local parameter and the server's STATUS node in
 * step. Devices are addressed by their position in the list, and the first one has a special role
 * in the strategies.
 */
#include "CoreModule/MultiDeviceSync/MultiDeviceSyncModuleImpl.hpp"

#include "Logger.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/format.hpp>

#include <limits>
#include <utility>

namespace vextro {
namespace impl {

namespace {

constexpr QVBaseImpl::QVPriority mdsNormalPriority = 0;

const char* statusLogName(int64_t status) {
  switch (status) {
  case MultiDeviceSyncModuleImpl::statusError:
    return "STATUS_ERROR";
  case MultiDeviceSyncModuleImpl::statusNew:
    return "STATUS_NEW";
  case MultiDeviceSyncModuleImpl::statusSync:
    return "STATUS_SYNC";
  case MultiDeviceSyncModuleImpl::statusAlive:
    return "STATUS_ALIVE";
  default:
    return "unknown status";
  }
}

} // namespace

MultiDeviceSyncModuleImpl::MultiDeviceSyncModuleImpl(ChildExceptionSlot* threadContext, const std::string& host,
                                                     uint16_t port, uint32_t apiLevel,
                                                     const std::string& baseDirectory, const std::string& sessionName)
    : CoreBaseImpl("multiDeviceSyncModule", threadContext, host, port, apiLevel, baseDirectory, sessionName),
      // Group paths never carry the bare placeholder, even before "group" is set.
      m_groupMap("group", "-1") {
  using Self = MultiDeviceSyncModuleImpl;
  constexpr int32_t readOnly = ModuleParamBase::flagReadOnly;
  constexpr int64_t largest = std::numeric_limits<int64_t>::max();
  // The default of -1 is also the lower bound, matching the "-1" that m_groupMap starts with.
  addIntParam(m_groupParam, "group", -1, &Self::onGroupChanged, intParamRange(-1, largest));
  bindStringParam(m_devicesParam, "devices", m_devicesText, &Self::onDevicesChanged);
  bindBoolParamNoCallback(m_startParam, "start", m_start, intParamRange(0, 1));
  // Status and message are read-only parameters; the module itself updates them through setStatus,
  // setMessage and, for a group held elsewhere, directly in idleStep.
  addIntParamNoCallback(m_statusParam, "status", statusNew, {}, readOnly);
  addStringParamNoCallback(m_messageParam, "message", std::string(), readOnly);
  addIntParamNoCallback(m_recoverParam, "recover", 0, intParamRange(0, 1));
  bindBoolParamNoCallback(m_phaseSyncParam, "phasesync", m_phaseSync, intParamRange(0, 1));
}

MultiDeviceSyncModuleImpl::~MultiDeviceSyncModuleImpl() = default;

void MultiDeviceSyncModuleImpl::onStart() { setPriority(mdsNormalPriority); }

double MultiDeviceSyncModuleImpl::progress() { return 0.0; }

void MultiDeviceSyncModuleImpl::resetState() {}

void MultiDeviceSyncModuleImpl::onGroupChanged() {
  // The map is replaced as a whole, so later group paths use the new number: with group 3,
  // "LOCKED" becomes /QV/MDS/GROUPS/3/LOCKED.
  m_groupMap = PlaceholderMap("group", (boost::format("%ld") % m_groupParam->value()).str());
}

// Rebuilds the device list from the comma-separated text. Maps and delays grow together, so one
// index fits both, and delays measured for the former list are dropped.
void MultiDeviceSyncModuleImpl::onDevicesChanged() {
  m_deviceMaps.clear();
  m_deviceDelays.clear();
  boost::algorithm::split(m_deviceTokens, m_devicesText, boost::algorithm::is_any_of(","),
                          boost::algorithm::token_compress_on);
  for (const std::string& token : m_deviceTokens) {
    // Adjacent commas are merged, but a leading or trailing one still yields an empty token.
    // "dev1,,dev2," splits into "dev1", "dev2" and "", which makes two devices.
    if (!token.empty()) {
      m_deviceMaps.emplace_back("device", token);
      m_deviceDelays.emplace_back();
    }
  }
}

void MultiDeviceSyncModuleImpl::setMessage(const std::string& text) {
  QV_LOG(debug) << text;
  m_messageParam->set(text);
}

// Adds to the message already shown, so a strategy can first set a headline and then append one
// entry per device.
void MultiDeviceSyncModuleImpl::appendMessage(const std::string& text) {
  QV_LOG(debug) << text;
  m_messageParam->set(m_messageParam->value() + text);
}

void MultiDeviceSyncModuleImpl::setStatus(int64_t status) {
  // Nothing is written when both the parameter and the server already hold the status. An error
  // while start is still set is the exception: it is written again, so that a repeated failure is
  // reported anew.
  if (status == m_statusParam->value() && readGroupInt("STATUS") == status && !(status == statusError && m_start)) {
    return;
  }
  // The module mutex covers the parameter and the server node together, so code holding the same
  // mutex does not meet one updated without the other.
  boost::lock_guard<boost::mutex> lock(moduleMutex());
  QV_LOG(debug) << "New Status " << statusLogName(status);
  m_statusParam->set(status);
  writeGroupInt("STATUS", status);
}

// Entry i of the order names the old position of the device that moves to position i: {2, 0, 1}
// puts the third device first. An index beyond the list throws before m_deviceMaps is touched.
void MultiDeviceSyncModuleImpl::reorderDevices(const std::vector<size_t>& order) {
  std::vector<PlaceholderMap> reordered;
  reordered.reserve(order.size());
  for (const size_t device : order) {
    reordered.push_back(m_deviceMaps.at(device));
  }
  m_deviceMaps = std::move(reordered);
}

// Throws std::out_of_range for an index beyond the list, as devicePath does.
std::string MultiDeviceSyncModuleImpl::deviceName(size_t device) const {
  return m_deviceMaps.at(device).replace("$device$");
}

std::string MultiDeviceSyncModuleImpl::devicePath(size_t device, const std::string& pathTemplate) const {
  return m_deviceMaps.at(device).replace(pathTemplate);
}

std::string MultiDeviceSyncModuleImpl::groupPath(const char* node) const {
  return m_groupMap.replace(std::string("/QV/MDS/GROUPS/$group$/") + node);
}

int64_t MultiDeviceSyncModuleImpl::readGroupInt(const char* node) { return connection().getInt(groupPath(node)); }

std::string MultiDeviceSyncModuleImpl::readGroupString(const char* node) {
  return connection().getString(groupPath(node));
}

void MultiDeviceSyncModuleImpl::writeGroupInt(const char* node, int64_t value) {
  connection().setInt(groupPath(node), value);
}

} // namespace impl
} // namespace vextro
