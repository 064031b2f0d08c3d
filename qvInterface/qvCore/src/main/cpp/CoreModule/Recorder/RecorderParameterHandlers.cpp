// What the recorder does when its parameters change, on the module thread.
// A handler that corrects a value writes the member first and then sets the
// parameter, so the API reads the correction.

#include "CoreModule/Recorder/RecorderModuleImpl.hpp"

#include "CoreModule/ModuleDevice.hpp"
#include "CoreModule/ModulePath.hpp"
#include "CoreModule/ModuleSupport.hpp"
#include "CoreTrigger/TriggerSignal.hpp"
#include "Logger.hpp"
#include "PathSignalPair.hpp"
#include "PlaceholderMap.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/case_conv.hpp>

#include <algorithm>

namespace vextro {
namespace impl {

namespace recorder_parameters {

/// A grid size or repetition count below 1 becomes 1, written back.
uint32_t atLeastOne(ModuleParamInt& param) {
  if (param.value() <= 0) {
    param.set(int64_t{1});
  }
  // Without the upper bound the cast would wrap, and 4294967296 would become 0.
  return static_cast<uint32_t>(std::min<int64_t>(param.value(), UINT32_MAX));
}

} // namespace recorder_parameters

// Common last step of the handlers. Queued triggers were found under the old settings and are
// dropped; if the transfer throws, the queue stays as it was.
void RecorderModuleImpl::onChangeTriggerSetting() {
  transferTriggerNodeSettings();
  triggerQueue.clear();
}

void RecorderModuleImpl::transferTriggerNodeSettings() {
  TriggerSettings& t = triggerSettings;
  // A negative hold-off time would keep every trigger after the first away.
  t.holdoffTime = std::max(0.0, triggerParams.holdoffTime->value());
  // A trigger node takes precedence over the deprecated path and source, and supplies the path,
  // signal and hardware trigger index together.
  if (!t.triggerNode.empty()) {
    PathSignalPair pair(t.triggerNode);
    // Buffers are keyed by lower-case paths, and nodePath is compared with those keys.
    pair.path = boost::algorithm::to_lower_copy(pair.path);
    if (pair.path.empty() || pair.path.front() != '/') {
      QV_THROW(QVAPIException("The parameter 'trigger/0/triggernode' must be an absolute path."));
    }
    t.nodePath = pair.path;
    t.source = signalIndexFromNode(pair);
    t.hwTriggerMask = t.source == TRIGGER_SIGNAL_HW ? static_cast<int64_t>(hwTriggerIndexFromNode(pair)) : 0;
    return;
  }
  // A relative path can only be completed with a device; an empty path is let through, since
  // nothing may be selected yet.
  if (!t.path.empty() && t.path.front() != '/' && device.empty()) {
    QV_THROW(
        QVAPIException("Device has not been set. The parameter 'trigger/device' must be set to a device ID "
                       "in order for the recorder module to work."));
  }
  t.nodePath = toAbsoluteDevicePath(t.path, device);
}

void RecorderModuleImpl::onChangeTriggerNode() {
  TriggerSettings& t = triggerSettings;
  const bool nodeChanged = updateStringFromParam(t.triggerNode, *triggerParams.triggerNode);
  bool pathChanged = false;
  // The deprecated parameters count only while no trigger node is set.
  if (t.triggerNode.empty()) {
    t.source = sourceParam->value();
    t.hwTriggerMask = hwTrigSourceParam->value();
    pathChanged = updateStringFromParam(t.path, *pathParam);
  }
  // A new source alone changes the settings but neither clears the history nor resets the state.
  if (nodeChanged || pathChanged) {
    // The run step does the clearing later, on the module thread's next pass through run().
    clearHistory = true;
    resetStateIfRunning();
    onChangeTriggerSetting();
  }
}

// Trigger objects are created for one type, so a new type needs the reset that discards them.
void RecorderModuleImpl::onChangeTriggerType() {
  clearHistory = true;
  resetStateIfRunning();
  onChangeTriggerSetting();
}

void RecorderModuleImpl::onChangeHysteresis() {
  triggerSettings.hysteresis = triggerParams.hysteresis->value();
  // The thresholds depend on the hysteresis, so they are updated after the member is written and
  // before the settings are transferred.
  triggerSettings.updateThresholds();
  onChangeTriggerSetting();
}

void RecorderModuleImpl::onChangeDevice() {
  if (!device.empty()) {
    // noteTimestamp uses the family to decide which samples advance the recorder's clock, and
    // tickSeconds prefers the timebase fetched here.
    deviceFamily = getDeviceFamily(connection(), device);
    timebase = connection().getDouble(
        PlaceholderMap("device", device).replace("/$device$/system/properties/timebase"));
  }
  onChangeTriggerSetting();
}

void RecorderModuleImpl::onChangeEndless() {
  triggerSettings.endless = endless;
  onChangeTriggerSetting();
}

void RecorderModuleImpl::onChangeGridMode() {
  triggerSettings.gridMode = static_cast<uint32_t>(triggerParams.gridMode->value());
  onChangeTriggerSetting();
}

void RecorderModuleImpl::onChangeGridOperation() {
  triggerSettings.gridOperation = static_cast<uint32_t>(gridOperationParam->value());
  onChangeTriggerSetting();
}

void RecorderModuleImpl::onChangeGridCols() {
  // The column count is a divisor for the column width and a factor of the frame length, so it
  // must not be 0.
  triggerSettings.gridCols = recorder_parameters::atLeastOne(*triggerParams.gridCols);
  onChangeTriggerSetting();
}

void RecorderModuleImpl::onChangeGridRows() {
  triggerSettings.gridRows = recorder_parameters::atLeastOne(*triggerParams.gridRows);
  onChangeTriggerSetting();
}

void RecorderModuleImpl::onChangeGridRepetitions() {
  // recordGridRow closes a grid at row 0 once maxCount reaches this number; 0 would satisfy that
  // before the first row was recorded.
  triggerSettings.gridRepetitions = recorder_parameters::atLeastOne(*triggerParams.gridRepetitions);
  onChangeTriggerSetting();
}

void RecorderModuleImpl::onChangeGridDirection() {
  triggerSettings.gridDirection = static_cast<uint32_t>(triggerParams.gridDirection->value());
  onChangeTriggerSetting();
}

void RecorderModuleImpl::onChangeForceTrigger() {
  // The parameter works like a push button. The test for nonzero also keeps the write of 0 below
  // from forcing another trigger should it come back here.
  if (triggerParams.forceTrigger->value() != 0) {
    forceTriggerPending = true;
    triggerParams.forceTrigger->set(int64_t{0});
  }
}

// Handles both the buffer size and the duration, and leaves delay plus duration within bufferSize
// minus minBufferSize. The size is settled first because the limits for the other two depend on
// it.
void RecorderModuleImpl::updateBufferSize() {
  TriggerSettings& t = triggerSettings;
  const double m = minBufferSize;
  bool sizeChanged = false;
  if (doubleValueChanged(m_appliedBufferSize, bufferSize)) {
    // The negated comparison also catches NaN.
    if (!(bufferSize >= m)) {
      bufferSize = m;
      bufferSizeParam->set(m);
    }
    m_appliedBufferSize = bufferSize;
    restartBufferPeriod();
    sizeChanged = true;
  }
  // A negative delay can reach back no further than the buffer holds: with a size of 2 s and an m
  // of 0.1 s, a delay of -3 s becomes -1.9 s.
  if (t.delay < -(bufferSize - m)) {
    t.delay = m - bufferSize;
    triggerParams.delay->set(t.delay);
  }
  if (doubleValueChanged(t.duration, triggerParams.duration->value())) {
    t.duration = triggerParams.duration->value();
    if (!(t.duration > 0.0)) {
      QV_LOG(warning) << "Duration must not be smaller or equal zero. Will change it to 1 us.";
      t.duration = 1e-6;
      triggerParams.duration->set(t.duration);
    }
    // A size that has just been changed is kept and the duration has to fit it; otherwise the
    // buffer follows the duration.
    if (!sizeChanged) {
      // Adds 5 % headroom and the reserve m, and counts a negative delay as 0. A delay of 0.5 s, a
      // duration of 2 s and an m of 0.1 s need 2.725 s.
      const double needed = (std::max(0.0, t.delay) + t.duration) * 1.05 + m;
      // A buffer above 1 s can also shrink here: 10 s with a need of 0.4 s goes down to 1 s.
      if (needed > 1.0 || bufferSize > 1.0) {
        bufferSize = std::min(maxSeconds, std::max(1.0, needed));
        // Stored before the parameter is set, so a repeated call does not take the automatic size
        // for a new request.
        m_appliedBufferSize = bufferSize;
        bufferSizeParam->set(bufferSize);
        restartBufferPeriod();
        QV_LOG(status) << "Updated the SW trigger buffer size automatically to " << bufferSize
                       << "s in order to match the requested recording time.";
      }
    }
  }
  const double available = bufferSize - m;
  // The duration has priority and the delay gives way. With 0.9 s available, a delay of 0.5 s and
  // a duration of 0.6 s, the duration stays and the delay drops to 0.3 s.
  if (t.delay + t.duration > available) {
    t.duration = std::min(t.duration, available);
    t.delay = std::min(t.delay, available - t.duration);
    triggerParams.duration->set(t.duration);
    triggerParams.delay->set(t.delay);
  }
  onChangeTriggerSetting();
}

} // namespace impl
} // namespace vextro
