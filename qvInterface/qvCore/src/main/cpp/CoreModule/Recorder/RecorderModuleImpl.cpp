/*
 * Registers the recorder's parameters with their handlers and answers calls for its progress,
 * results and state. The constructor fills in the trigger defaults before it registers the
 * parameters, because the registrations start from those values. Reads wait until the run step
 * hands the results over, and a forced trigger is just a flag that the run step picks up. The
 * conversion from seconds to device ticks and the end of the buffer period are also computed here,
 * and the run step and its processing pass rely on both.
 */
#include "CoreModule/Recorder/RecorderModuleImpl.hpp"

#include "CoreModule/ResultHandOver.hpp"
#include "NumericConversion.hpp"
#include "Save/SaveBackground.hpp"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>

namespace vextro {
namespace impl {

namespace recorder_module {

// Real-time first-in-first-out scheduling.
constexpr QVBaseImpl::QVPriority realTimePriority = 1;

ModuleParamLimits<double> secondsLimits() {
  ModuleParamLimits<double> limits;
  limits.maximum = RecorderModuleImpl::maxSeconds;
  return limits;
}

/// The recording time of the record call as a buffer size: 1 s at least
/// (also for NaN), maxSeconds at most.
double initialBufferSize(double recordingTime) {
  // NaN fails the comparison and takes the 1.0 branch; std::min with NaN as its first argument
  // would return NaN.
  return recordingTime > 1.0 ? std::min(recordingTime, RecorderModuleImpl::maxSeconds) : 1.0;
}

} // namespace recorder_module

// m_appliedBufferSize copies bufferSize, so bufferSize must be declared before it in the class.
RecorderModuleImpl::RecorderModuleImpl(ChildExceptionSlot* threadContext, const std::string& host,
                                       uint16_t port, uint32_t apiLevel, const std::string& baseDirectory,
                                       const std::string& sessionName, double recordingTime, int32_t flags)
    : CoreBaseImpl("trigger", threadContext, host, port, apiLevel, baseDirectory, sessionName),
      bufferSize(recorder_module::initialBufferSize(recordingTime)), pollFlags(static_cast<uint32_t>(flags)),
      saving(boost::make_shared<SaveBackground>("SaveBackgroundSWTrigger", threadContext, sessionName), *this,
             "trigger"),
      m_appliedBufferSize(bufferSize) {
  using Self = RecorderModuleImpl;
  using recorder_module::secondsLimits;
  TriggerSettings& t = triggerSettings;
  TriggerParams& p = triggerParams;
  setModuleTriggerDefaults(t);
  // restartBufferPeriod computes the end of the period from bufferStart, so the start has to be
  // set first.
  bufferStart = Clock::now();
  restartBufferPeriod();

  const auto setting = &Self::onChangeTriggerSetting;
  constexpr int32_t deprecated = ModuleParamBase::flagDeprecated;
  // Bound parameters write their member before the handler runs; parameters that are only added
  // leave the copying to their handler.
  bindDoubleParam(bufferSizeParam, "buffersize", bufferSize, &Self::updateBufferSize, secondsLimits());
  bindUInt32Param(p.flags, "flags", pollFlags, setting);
  bindStringParam(p.device, "device", device, &Self::onChangeDevice);
  bindBoolParam(p.clearHistory, "clearhistory", clearHistory, setting);
  bindUInt64Param(p.historyLength, "historylength", historyLength, setting);
  bindBoolParam(p.endless, "endless", endless, &Self::onChangeEndless);
  addIntParamNoCallback(p.triggered, "triggered", 0, {}, ModuleParamBase::flagReadOnly);
  addIntParam(p.forceTrigger, "forcetrigger", 0, &Self::onChangeForceTrigger);
  bindBoolParam(p.awgControl, "awgcontrol", awgControl, setting);
  // Not bound, so that onChangeTriggerNode can compare the old node with the new one and reset
  // only on a real change.
  addStringParam(p.triggerNode, "0/triggernode", t.triggerNode, &Self::onChangeTriggerNode);
  addStringParam(pathParam, "0/path", t.path, &Self::onChangeTriggerNode, deprecated);
  addIntParam(sourceParam, "0/source", t.source, &Self::onChangeTriggerNode, {}, deprecated);
  bindInt64Param(p.type, "0/type", t.type, &Self::onChangeTriggerType);
  bindInt64Param(p.edge, "0/edge", t.edge, setting);
  bindInt64Param(p.count, "0/count", t.count, setting);
  bindDoubleParam(p.level, "0/level", t.level, setting);
  addDoubleParam(p.hysteresis, "0/hysteresis", t.hysteresis, &Self::onChangeHysteresis);
  bindBoolParam(p.findLevel, "0/findlevel", t.findLevel, setting);
  bindInt64Param(p.holdoffCount, "0/holdoff/count", t.holdoffCount, setting);
  bindDoubleParam(p.holdoffTime, "0/holdoff/time", t.holdoffTime, setting);
  bindDoubleParam(p.delay, "0/delay", t.delay, setting);
  // Not bound, because updateBufferSize detects a new duration by comparing t.duration with the
  // parameter.
  addDoubleParam(p.duration, "0/duration", t.duration, &Self::updateBufferSize, secondsLimits());
  bindDoubleParam(p.bandwidth, "0/bandwidth", t.bandwidth, setting);
  bindInt64Param(p.bits, "0/bits", t.bits, setting);
  bindUInt32Param(p.bitMask, "0/bitmask", t.bitMask, setting);
  // Has no handler: the value is read when onChangeTriggerNode next runs with an empty trigger
  // node.
  addIntParamNoCallback(hwTrigSourceParam, "0/hwtrigsource", t.hwTriggerMask, {}, deprecated);
  bindBoolParam(retriggerParam, "0/retrigger", t.retrigger, setting);
  bindDoubleParam(p.pulseMin, "0/pulse/min", t.pulseMin, setting);
  bindDoubleParam(p.pulseMax, "0/pulse/max", t.pulseMax, setting);
  bindInt64Param(p.eventCountMode, "0/eventcount/mode", t.eventCountMode, setting);
  addIntParam(p.gridMode, "0/grid/mode", t.gridMode, &Self::onChangeGridMode);
  addIntParam(gridOperationParam, "0/grid/operation", t.gridOperation, &Self::onChangeGridOperation);
  addIntParam(p.gridCols, "0/grid/cols", t.gridCols, &Self::onChangeGridCols);
  addIntParam(p.gridRows, "0/grid/rows", t.gridRows, &Self::onChangeGridRows);
  bindUInt32Param(p.gridRepetitions, "0/grid/repetitions", t.gridRepetitions,
                  &Self::onChangeGridRepetitions);
  addIntParam(p.gridDirection, "0/grid/direction", t.gridDirection, &Self::onChangeGridDirection);
  // The endless parameter is bound to the module's member, so the copy in the settings is aligned
  // here and later in onChangeEndless.
  t.endless = endless;
}

RecorderModuleImpl::~RecorderModuleImpl() = default;

void RecorderModuleImpl::onStart() {
  setPriority(recorder_module::realTimePriority);
  addChild(saving.saver());
}

// Calls made before the run step looks at the flag merge into one trigger. The step then queues it
// with the latest timestamp.
void RecorderModuleImpl::trigger() {
  forceTriggerPending = true;
}

// Combines completed segments or grids with the filled part of the current grid. With 4 rows, row
// 2 reached, 3 completed and a count of 10 this gives (3 + 0.5) / 10 = 0.35. In endless mode there
// is no total, so only the row fraction is returned, which stays 0 without several rows.
double RecorderModuleImpl::progress() {
  const int64_t gridRows = triggerParams.gridRows->value();
  const uint64_t rows = gridRows > 0 ? static_cast<uint64_t>(gridRows) : 1;
  const double rowFraction =
      rows > 1 ? static_cast<double>(currentRow.load()) / static_cast<double>(rows) : 0.0;
  if (triggerParams.endless->value() != 0) {
    return rowFraction;
  }
  const auto count = static_cast<uint64_t>(triggerParams.count->value());
  if (count == 0) {
    return 1.0;
  }
  // The cap is needed because rows can still be counted after the last completion: count 1, 1
  // completed and half a grid would give 1.5.
  return std::min(1.0,
                  (static_cast<double>(completedCount.load()) + rowFraction) / static_cast<double>(count));
}

// changeCounter holds the device timestamp of the last recorded change, not a number of changes.
bool RecorderModuleImpl::changedSince(uint64_t& lastSeen) {
  return checkChangedSince(lastSeen, changeCounter);
}

void RecorderModuleImpl::readSpecifics(CoreNodeTree& tree) {
  waitForHandOver(resultTransfer(), tree, readBuffer, "recorder");
}

// Results and the trigger queue are not touched; handlers that want the results gone set
// clearHistory as well. Dropping the triggers makes evaluateTrigger build new ones from the
// current settings.
void RecorderModuleImpl::resetState() {
  triggerNumber = 0;
  completedCount = 0;
  currentRow = 0;
  frameClockStarted = false;
  nextFrameTimestamp = 0;
  gridMetaData.clear();
  triggers.clear();
  if (!device.empty()) {
    connection().echoDevice(device);
  }
}

void RecorderModuleImpl::save(const std::string& fileName) {
  set(moduleName() + "/save/filename", fileName);
  set(moduleName() + "/save/save", int64_t{1});
}

void RecorderModuleImpl::saveNodeData(const qvNode::Ptr_t& node, const std::string& path,
                                      const FileFormatProperties& properties, const std::string& deviceType) {
  saving.saveNode(node, path, properties, "recorder", deviceType);
}

// Prefers the timebase read from the device, then that of the trigger node's buffer, then that of
// the first buffer, then the default. Callers divide by the result, which is why zero and negative
// timebases are passed over.
double RecorderModuleImpl::tickSeconds() const {
  if (timebase > 0.0 && std::isfinite(timebase)) {
    return timebase;
  }
  auto node = bufferNodes.find(triggerSettings.nodePath);
  if (node == bufferNodes.end()) {
    node = bufferNodes.begin();
  }
  if (node != bufferNodes.end() && node->second->timeBase() > 0.0) {
    return node->second->timeBase();
  }
  return qvNode::defaultTimeBase;
}

// Truncates toward zero and keeps the sign, as delays may be negative: at a tick of 0.5 s, 1.25 s
// gives 2 and -1.25 s gives -2.
int64_t RecorderModuleImpl::secondsToTicks(double seconds) const {
  return truncateSaturating<int64_t>(seconds / tickSeconds());
}

// Measured from bufferStart, not from now, so a shortened buffer can put the end into the past,
// and the next run step then processes at once. The size is cut to whole microseconds.
void RecorderModuleImpl::restartBufferPeriod() {
  const auto nanoseconds = truncateSaturating<int64_t>(bufferSize * 1e6) * 1000;
  bufferEnd =
      bufferStart + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(nanoseconds));
}

} // namespace impl
} // namespace vextro
