#pragma once
// The software-trigger recorder ("trigger", created by the record call). It
// records every path subscribed to it into a rolling buffer of two buffer
// periods, runs the software trigger on the trigger node's samples and,
// once per buffer period, cuts the data around every ready trigger out of
// the buffer into the results: one chunk per segment, or one row of a grid
// chunk per trigger; with trigger type 0 every buffer period (or grid frame)
// is recorded without a trigger.
//
// Parameter handlers (RecorderParameterHandlers.cpp) run on the module
// thread when the framework applies queued sets; the run step is in
// RecorderRunStep.cpp, the processing pass in RecorderProcessing.cpp.

#include "CoreConnection/PollFlags.hpp"
#include "CoreModule/CoreBaseImpl.hpp"
#include "CoreModule/ModuleSave.hpp"
#include "CoreModule/TriggerParams.hpp"
#include "CoreNode/ChunkMetaData.hpp"
#include "CoreTrigger/TriggerSettings.hpp"
#include "CoreTrigger/qvTrigger.hpp"
#include "DeviceFamily.hpp"
#include "QVEvent.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vextro {
namespace impl {

class RecorderModuleImpl : public CoreBaseImpl {
public:
  using Clock = std::chrono::steady_clock;

  /// Buffer size and duration are held at most this long (s).
  static constexpr double maxSeconds = 3600.0;
  /// Queued continuous grid frames beyond this fail the run step.
  static constexpr size_t maxPendingFrames = 10000;

  /// Connects as every module does. `recordingTime` (s) gives the buffer
  /// size (at least 1 s), `flags` the poll flags of new buffer nodes.
  RecorderModuleImpl(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                     uint32_t apiLevel, const std::string& baseDirectory, const std::string& sessionName,
                     double recordingTime, int32_t flags);
  ~RecorderModuleImpl() override;

  /// Real-time priority for the module thread; starts the background saver.
  void onStart() override;
  void run() override;
  /// One forced trigger at the newest timestamp, recorded while running.
  void trigger() override;
  /// Completed triggers (grids) and the fraction of the current grid over
  /// "0/count"; the grid fraction alone with "endless".
  double progress() override;
  bool changedSince(uint64_t& lastSeen) override;
  /// Waits for the run step to hand the results over (ResultHandOver.hpp).
  void readSpecifics(CoreNodeTree& tree) override;
  /// For execute: counters, grid state and triggers start afresh; results,
  /// buffers and queued triggers stay.
  void resetState() override;
  /// Queues "trigger/save/filename" = `fileName`, then "trigger/save/save" = 1.
  void save(const std::string& fileName) override;
  void saveNodeData(const qvNode::Ptr_t& node, const std::string& path,
                    const FileFormatProperties& properties, const std::string& deviceType) override;

  // Parameter handlers.

  /// Resolves the trigger node and empties the trigger queue.
  void onChangeTriggerSetting();
  /// QVAPIException "The parameter 'trigger/0/triggernode' must be an
  /// absolute path." and "Device has not been set. ..." for a trigger node
  /// the module cannot resolve; the settings stay as set.
  void transferTriggerNodeSettings();
  void onChangeTriggerNode();
  void onChangeTriggerType();
  void onChangeHysteresis();
  void onChangeDevice();
  void onChangeEndless();
  void onChangeGridMode();
  void onChangeGridOperation();
  void onChangeGridCols();
  void onChangeGridRows();
  void onChangeGridRepetitions();
  void onChangeGridDirection();
  void onChangeForceTrigger();
  /// Keeps buffer size, delay and duration consistent: a buffer of at least
  /// 0.1 s that holds the recorded window, a duration above 0.
  void updateBufferSize();

  // Run step.

  /// Buffer and result node of a path seen for the first time; appends the
  /// current event when `append` is set. QVException "Unknown event type."
  /// for a value type without container.
  void addNode(const std::string& path, uint32_t valueType, bool append);
  /// "/<device>/trigger/<index>/lowpass" for the trigger node's device; ""
  /// when the trigger node names no device.
  std::string lowpassNodePath() const;
  /// Every result node cut to its newest `chunks` chunks; the grids start
  /// afresh.
  void clearResultHistory(uint64_t chunks);
  /// Seconds per tick: the device's, or while no device is set that of the
  /// recorded paths (the trigger node's first); never 0.
  double tickSeconds() const;

  // Parameter mirrors.

  double bufferSize = 1.0;
  double minBufferSize = 0.1;
  uint32_t pollFlags = POLL_FILL;
  std::string device;
  bool awgControl = false;
  bool endless = false;
  /// The trigger/0/* settings the triggers read.
  TriggerSettings triggerSettings;

  std::shared_ptr<ModuleParamDouble> bufferSizeParam;
  TriggerParams triggerParams;
  std::shared_ptr<ModuleParamString> pathParam;
  std::shared_ptr<ModuleParamInt> sourceParam;
  std::shared_ptr<ModuleParamInt> hwTrigSourceParam;
  std::shared_ptr<ModuleParamInt> retriggerParam;
  std::shared_ptr<ModuleParamInt> gridOperationParam;

  /// The common "save/" parameters and the background saver
  /// "SaveBackgroundSWTrigger".
  ModuleSave saving;

  // Device.

  DeviceFamily_enum deviceFamily = DEVICE_FAMILY_TARVO;
  /// Seconds per tick of the device named in "device"; 0 while none is set.
  double timebase = 0.0;

  // Data.

  std::shared_ptr<QVEvent> eventBuffer = std::make_shared<QVEvent>();
  /// Per streamed path: the previous and the current buffer period.
  CoreNodeTree bufferNodes;
  /// Recorded segments (or grids), one chunk each; what a read returns.
  CoreNodeTree results;
  CoreNodeTree readBuffer;
  std::map<std::string, std::unique_ptr<qvTrigger>> triggers;
  std::map<std::string, ChunkMetaData> gridMetaData;
  TriggerQueue triggerQueue;
  /// Chunks every result node holds; new result nodes are padded to it.
  uint64_t historyChunkCount = 0;

  // Run state.

  Clock::time_point bufferStart;
  /// The next processing pass.
  Clock::time_point bufferEnd;
  std::atomic<bool> forceTriggerPending{false};
  /// Newest device timestamp seen, and its value at the previous pass.
  uint64_t lastTimestamp = 1;
  uint64_t processedTimestamp = 1;
  std::atomic<uint64_t> changeCounter{0};
  /// Result chunks created; completed triggers (grids); grid row written.
  std::atomic<uint64_t> triggerNumber{0};
  std::atomic<uint64_t> completedCount{0};
  std::atomic<uint64_t> currentRow{0};
  bool triggerPending = false;
  bool frameClockStarted = false;
  uint64_t nextFrameTimestamp = 0;
  uint64_t frameTicks = 0;

private:
  /// The buffer size as last taken by updateBufferSize.
  double m_appliedBufferSize = 1.0;

  void recordEvent();
  void evaluateTrigger(const std::string& path);
  void takeOverFoundLevel(qvTrigger& trigger);
  /// Updates lastTimestamp from a buffer node that just took data.
  void noteTimestamp(qvNode& node, uint32_t valueType);
  void queueContinuousFrames();
  void processBuffers();
  /// Records one ready trigger; false once the measurement has finished.
  bool recordTrigger(const TriggerEvent& event, bool firstOfPass);
  void recordSegment(qvNode& result, const qvNode& buffer, const TriggerEvent& event, uint64_t start,
                     bool firstOfPass, bool& chunkCreated);
  void recordGridRow(const std::string& path, qvNode& result, const qvNode& buffer, const TriggerEvent& event,
                     uint64_t start, bool& segmentDone, bool& chunkCreated);
  void recordContinuousPeriod();
  void moveLowpassSamples();
  void handOverResults();
  /// `seconds` as ticks of the recorded data, truncated toward zero
  /// (saturating; NaN gives 0).
  int64_t secondsToTicks(double seconds) const;
  void setTriggered(bool pending);
  void restartBufferPeriod();
};

} // namespace impl
} // namespace vextro
