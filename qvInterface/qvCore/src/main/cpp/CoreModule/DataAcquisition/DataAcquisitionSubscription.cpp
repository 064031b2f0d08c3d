// The data acquisition module's side of subscriptions: which signals it
// records, and the demodulators whose filter settings it follows for them.

#include "CoreModule/DataAcquisition/DataAcquisitionModuleImpl.hpp"

#include "CoreModule/DataAcquisition/DataAcquisitionModuleSigInfo.hpp"
#include "Logger.hpp"
#include "PathSignalPair.hpp"
#include "PlaceholderMap.hpp"

namespace vextro {
namespace impl {

namespace acquisition_subscription {

// The nodes of a demodulator that the module subscribes for its signals.
const char* const settingNodes[] = {"/$device$/demods/$demod$/order", "/$device$/demods/$demod$/timeconstant",
                                    "/$device$/demods/$demod$/rate"};

} // namespace acquisition_subscription

// Internal subscriptions, such as the filter settings subscribed further down, only get a signal
// info and skip the demodulator handling. For others, info is assigned at the end alone, so a
// false return leaves the caller's pointer untouched.
bool DataAcquisitionModuleImpl::onSubscribe(const PathSignalPair& node, bool internal,
                                            std::shared_ptr<ModuleSigInfo>& info) {
  if (internal) {
    info = std::make_shared<DataAcquisitionModuleSigInfo>(node.signal);
    return true;
  }
  auto described = describeSignal(node);
  if (!described) {
    return false;
  }
  uint64_t demodulator = 0;
  if (isDemodSamplePath(node.path, demodulator)) {
    const std::string serial = extractDeviceFromPath(node.path);
    PlaceholderMap placeholders("device", serial);
    placeholders.set("demod", demodulator);
    std::vector<DemodFilterState>& demodulators = demodSettings[serial];
    // The list is indexed by demodulator number, so it must reach number + 1 entries before the
    // accesses below: number 3 on an empty list gives four entries. The current time constant and
    // order are read here, when the list grows.
    if (demodulator >= demodulators.size()) {
      demodulators.resize(demodulator + 1);
      DemodFilterState& state = demodulators[demodulator];
      state.timeConstant =
          connection().getDouble(placeholders.replace("/$device$/demods/$demod$/timeconstant"));
      state.filterOrder =
          static_cast<uint64_t>(connection().getInt(placeholders.replace("/$device$/demods/$demod$/order")));
    }
    QV_LOG(debug) << "DemodInfos for " << serial << ", size = " << demodulators.size();
    if (!demodulators[demodulator].settingsSubscribed) {
      // The flag is set before the nodes are subscribed and keeps further sample subscriptions of
      // this demodulator from subscribing them again.
      demodulators[demodulator].settingsSubscribed = true;
      for (const char* setting : acquisition_subscription::settingNodes) {
        handleSubscribe(placeholders.replace(setting), true);
      }
    }
  }
  info = std::move(described);
  return true;
}

void DataAcquisitionModuleImpl::onUnsubscribe(const PathSignalPair& node,
                                              const std::shared_ptr<ModuleSigInfo>&, bool internal) {
  if (internal) {
    return;
  }
  // For the wildcard the setting nodes are not unsubscribed one by one. Clearing the flags is
  // enough to have the next sample subscription subscribe them again.
  if (node.toString() == "*") {
    for (auto& device : demodSettings) {
      for (DemodFilterState& state : device.second) {
        state.settingsSubscribed = false;
      }
    }
    return;
  }
  uint64_t demodulator = 0;
  // Giving up a single signal of a demodulator keeps its settings subscribed, since other signals
  // of it may still need them.
  if (!node.fullSignal.empty() || !isDemodSamplePath(node.path, demodulator)) {
    return;
  }
  const std::string serial = extractDeviceFromPath(node.path);
  std::vector<DemodFilterState>& demodulators = demodSettings[serial];
  // The lookup above creates an empty list for an unknown device, which the size check covers. The
  // flag makes a repeated unsubscribe do nothing.
  if (demodulator >= demodulators.size() || !demodulators[demodulator].settingsSubscribed) {
    return;
  }
  demodulators[demodulator].settingsSubscribed = false;
  PlaceholderMap placeholders("device", serial);
  placeholders.set("demod", demodulator);
  for (const char* setting : acquisition_subscription::settingNodes) {
    handleUnsubscribe(placeholders.replace(setting), true);
  }
}

} // namespace impl
} // namespace vextro
