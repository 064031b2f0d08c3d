// Before every measurement: the trigger settings taken over, the module's
// own subscriptions brought in step with them, and the acquisition state
// emptied.

#include "CoreModule/DataAcquisition/DataAcquisitionModuleImpl.hpp"

#include "CoreModule/DataAcquisition/DataAcquisitionModuleSigInfo.hpp"
#include "CoreTrigger/TriggerSignal.hpp"
#include "PathSignalPair.hpp"
#include "PlaceholderMap.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/scope_exit.hpp>

#include <locale>

namespace vextro {
namespace impl {

namespace acquisition_reset {

std::string lowerCase(const std::string& text) {
  // The classic locale changes ASCII letters only, so the result does not depend on the global
  // locale.
  return boost::to_lower_copy(text, std::locale::classic());
}

} // namespace acquisition_reset

// Takes over the settings first, because the columns, the duration and the buffer size follow from
// them, and then empties results, buffers, triggers and counters. The demodulator settings are
// read last, when the subscriptions are in place.
void DataAcquisitionModuleImpl::resetState() {
  // transferTriggerSettings sets this flag while it changes subscriptions, so a reset requested
  // from within it ends here instead of recursing.
  if (resetInProgress) {
    return;
  }
  const std::string triggerDevice = extractDeviceFromPath(triggerSettings.nodePath);
  if (!triggerDevice.empty()) {
    triggerParams.device->set(triggerDevice);
  }
  transferTriggerSettings();
  adjustColumnsForFft();
  // The device and the columns may have changed since the duration was set.
  if (checkDurationForColumns()) {
    updateBufferSize();
  }
  gridNumber = 0;
  rowsCompleted = 0;
  rowFraction = 0.0;
  gridsCompleted = 0;
  results.clear();
  bufferNodes.clear();
  // Makes the next cycle treat the sample step as new, even if it has the same value, so that
  // exact mode works out its duration again.
  sampleStepKnown = false;
  continuousScheduleSet = false;
  continuousStep = 0;
  continuousLast = 0;
  triggerQueue.clear();
  clearResults(0);
  triggers.clear();
  // The full load is allowed again; processTriggers lowers it if cycles take too long.
  loadFactor = 1.0;
  enabled = true;
  // Stored without the Enable rule, which would reset once more.
  if (enableParam->value() != 1) {
    enableParam->setDirect(1);
  }
  readDemodulatorSettings();
  forceSpectrumRates();
  if (!device.empty()) {
    connection().echoDevice(device);
  }
}

void DataAcquisitionModuleImpl::transferTriggerSettings() {
  using acquisition_reset::lowerCase;
  // Held until the method is left. The scope exit clears it on an exception as well, or every
  // later reset would return at once.
  resetInProgress = true;
  BOOST_SCOPE_EXIT_ALL(this) {
    resetInProgress = false;
  };
  TriggerSettings& t = triggerSettings;
  // Kept so that the old trigger node can be released below, after the new one is subscribed. If
  // the path is unchanged, nothing is unsubscribed.
  const std::string previous = t.nodePath;
  if (t.triggerNode.empty()) {
    t.nodePath.clear();
  } else {
    PathSignalPair pair(t.triggerNode);
    pair.path = lowerCase(pair.path);
    // Thrown before the stored path is touched, so an invalid node leaves the previous one in
    // place.
    if (pair.path.empty() || pair.path.front() != '/') {
      QV_THROW(QVAPIException("The parameter 'trigger/triggernode' must be an absolute path."));
    }
    const unsigned source = signalIndexFromNode(pair);
    // The mask applies only to a hardware trigger; for other sources it is cleared so that no
    // earlier mask remains.
    t.hwTriggerMask = source == TRIGGER_SIGNAL_HW ? static_cast<int64_t>(hwTriggerIndexFromNode(pair)) : 0;
    t.source = source;
    t.nodePath = pair.path;
    handleSubscribe(t.nodePath, true);
  }
  if (t.nodePath != previous && !previous.empty()) {
    handleUnsubscribe(previous, true);
  }
  if (t.type == TRIGGER_TYPE_TRACKING_EDGE || t.type == TRIGGER_TYPE_TRACKING_PULSE) {
    // Filled by the run step with the tracking trigger's level.
    addLocalSubscription(lowpassPath(), std::make_shared<DataAcquisitionModuleSigInfo>());
  }
}

// Gives "/dev1000/trigger/lowpass" for the device DEV1000. The subscription, the buffer and the
// lookup in moveLowpassSamples all use this path, so it must be the same lower-case text for each.
std::string DataAcquisitionModuleImpl::lowpassPath() const {
  return acquisition_reset::lowerCase(PlaceholderMap("device", device).replace("/$device$/trigger/lowpass"));
}

// Reads the filter settings directly, so that they are known before an update arrives as an event;
// trackDemodulatorSetting keeps them current from then on.
void DataAcquisitionModuleImpl::readDemodulatorSettings() {
  if (device.empty()) {
    return;
  }
  const std::string serial = acquisition_reset::lowerCase(device);
  // The keys are lower-case device names, as trackDemodulatorSetting takes them from a lowered
  // path.
  const auto found = demodSettings.find(serial);
  if (found == demodSettings.end()) {
    return;
  }
  PlaceholderMap placeholders("device", serial);
  std::vector<DemodFilterState>& demodulators = found->second;
  for (uint64_t index = 0; index < demodulators.size(); ++index) {
    DemodFilterState& state = demodulators[index];
    // Entries whose settings the module has not subscribed keep the values they have.
    if (state.settingsSubscribed) {
      placeholders.set("demod", index);
      state.timeConstant =
          connection().getDouble(placeholders.replace("/$device$/demods/$demod$/timeconstant"));
      state.filterOrder =
          static_cast<uint64_t>(connection().getInt(placeholders.replace("/$device$/demods/$demod$/order")));
    }
  }
}

} // namespace impl
} // namespace vextro
