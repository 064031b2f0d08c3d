#pragma once
// The data acquisition module ("dataAcquisitionModule"): streamed signals of
// one device, cut around software or hardware triggers (or continuously)
// onto grids of rows and columns, frequency-domain signals turned into
// spectra by its FFT worker, and statistics kept per grid cell.
//
// Parameter rules (DataAcquisitionParameterRules.cpp) run on the module
// thread when the framework applies queued sets; a rule that corrects a
// value writes the bound member first and then sets the parameter, so the
// API reads the correction. Subscriptions are DataAcquisitionSubscription.cpp,
// the reset DataAcquisitionReset.cpp, the run step and the hand-over to read
// DataAcquisitionRunStep.cpp. A run step takes one event into the buffers
// (DataAcquisitionRecording.cpp) and through the trigger of its path
// (DataAcquisitionTriggers.cpp); once per buffer size the complete triggers
// become jobs of the FFT worker (DataAcquisitionRecordAssembly.cpp), and the
// finished jobs are written into the result grids
// (DataAcquisitionGridRows.cpp, DataAcquisitionGridCells.cpp,
// DataAcquisitionSpectrumRows.cpp).

#include "CoreConnection/PollFlags.hpp"
#include "CoreModule/CoreBaseImpl.hpp"
#include "CoreModule/DataAcquisition/FFTCalc.hpp"
#include "CoreModule/DataAcquisition/GridAccumulator.hpp"
#include "CoreModule/DataAcquisition/MetaDataQueues.hpp"
#include "CoreModule/DataAcquisition/TransferFunctionRepo.hpp"
#include "CoreModule/DataAcquisition/TriggerRowPool.hpp"
#include "CoreModule/LogThrottle.hpp"
#include "CoreModule/ModuleSave.hpp"
#include "CoreModule/TriggerParams.hpp"
#include "CoreNode/qvDataChunk.hpp"
#include "CoreTrigger/TriggerSettings.hpp"
#include "CoreTrigger/qvTrigger.hpp"
#include "DeviceFamily.hpp"
#include "QVEvent.hpp"
#include "TimeTracker.hpp"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vextro {
namespace impl {

/// The filter settings of one demodulator as the module last read them.
struct DemodFilterState {
  /// The module subscribed the demodulator's order, time-constant and rate
  /// nodes for a signal of it: the demodulator is in use.
  bool settingsSubscribed = false;
  uint64_t filterOrder = 1;
  /// Seconds.
  double timeConstant = std::numeric_limits<double>::quiet_NaN();
};

/// The buffer ring's end timestamps kept when the ring gets `entries`
/// places: the newest ones in time order, the write position at 0; a ring
/// that grows keeps its order and position and gets entries of 1. `index`
/// is the next entry to overwrite (the oldest).
void resizeTimestampRing(std::vector<uint64_t>& ring, uint64_t& index, size_t entries);

class DataAcquisitionModuleSigInfo;

/// One job being written into the result grids, shared by its signals.
struct GridJob {
  const TriggerMetaData& job;
  /// The trigger timestamp plus the delay.
  uint64_t rowStart;
  /// Chunks of the first result node before the job.
  uint64_t firstNodeChunks;
  /// The row starts a new chunk of every signal.
  bool newGrid = false;
  bool anyPreview = false;
};

class DataAcquisitionModuleImpl : public CoreBaseImpl {
public:
  using Clock = std::chrono::steady_clock;

  /// Buffers the raw-data ring holds at most; the Window rule shortens
  /// longer trigger windows.
  static constexpr int64_t maxBufferCount = 10000;
  /// Cells one grid holds at most: "grid/rows" is lowered to fit.
  static constexpr uint64_t maxGridCells = uint64_t{1} << 24;

  DataAcquisitionModuleImpl(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                            uint32_t apiLevel, const std::string& baseDirectory,
                            const std::string& sessionName);
  ~DataAcquisitionModuleImpl() override;

  /// Real-time priority for the module thread; starts the FFT worker, then
  /// the background saver.
  void onStart() override;
  void run() override;
  /// One forced trigger, taken by the next run step.
  void trigger() override;
  /// Finished rows and part of the current one over rows x repetitions;
  /// over "count" grids unless endless; at most 1.
  double progress() override;
  bool changedSince(uint64_t& lastSeen) override;
  /// Waits for the run step to hand the results over (ResultHandOver.hpp).
  void readSpecifics(CoreNodeTree& tree) override;
  /// Drops the module's own subscription of the trigger node.
  void onFinish() override;
  /// Refuses what the module cannot record; describes the rest and keeps
  /// track of the demodulators whose signals are subscribed.
  bool onSubscribe(const PathSignalPair& node, bool internal, std::shared_ptr<ModuleSigInfo>& info) override;
  void onUnsubscribe(const PathSignalPair& node, const std::shared_ptr<ModuleSigInfo>& info,
                     bool internal) override;
  /// Takes the trigger settings over and starts the acquisition afresh.
  /// QVAPIException "The parameter 'trigger/triggernode' must be an absolute
  /// path." for a relative trigger node.
  void resetState() override;
  /// Queues "save/filename" = `fileName`, then "save/save" = 1.
  void save(const std::string& fileName) override;
  void saveNodeData(const qvNode::Ptr_t& node, const std::string& path,
                    const FileFormatProperties& properties, const std::string& deviceType) override;

  // Helpers of the reset, the run step and the grid assembly.

  /// Every result node cut to `chunks` chunks, then restartRows.
  void clearResults(uint64_t chunks);
  /// The job queues, the kept rows and the cell statistics emptied; the next
  /// row starts a new grid at row 0.
  void restartRows();
  /// "/<device>/trigger/lowpass", lower case: the tracking triggers' level.
  std::string lowpassPath() const;
  /// The trigger node resolved and subscribed by the module itself (the
  /// previous one dropped); the tracking triggers' low-pass node entered.
  void transferTriggerSettings();
  /// With a frequency-domain signal subscribed, "grid/cols" becomes the
  /// largest power of two within it (at least 4).
  void adjustColumnsForFft();
  /// In spectrum mode: "spectrum/frequencyspan" as the rate of every used
  /// demodulator; a refused set is logged and ends the forcing.
  void forceSpectrumRates();
  /// In spectrum mode with automatic bandwidth: the time constants of the
  /// used demodulators fitted to the span.
  void forceSpectrumTimeConstants();
  /// The Buffer rule: buffer size from the refresh rate, ring length from
  /// the trigger window.
  void updateBufferSize();
  /// The Window rule: the trigger window moved and shortened into the ring.
  void readjustDelayAndDuration();
  /// The duration raised to one device tick per column; true when it changed.
  bool checkDurationForColumns();
  void resizeBufferRing();
  /// "grid/rows" lowered so that a grid holds at most maxGridCells.
  void limitGridCells();
  /// The run step's intake: one streamed event, waiting at most 500 ms,
  /// into the buffer of its path (made for user subscriptions), the demodulator
  /// settings followed, and the trigger of the path unless continuous.
  void recordData();
  /// A buffer of `bufferCount` chunks for `path`, holding the event when
  /// `append`; a value type without container is skipped with a warning.
  void addNode(const std::string& path, uint32_t valueType, bool append);
  /// The stream time from a node that received data; an untimed node gets it.
  void noteStreamTime(qvNode& node, uint32_t valueType);
  /// Rate, order and time-constant updates of a used demodulator; restarts
  /// where they invalidate what is being measured.
  void trackDemodulatorSetting(const std::string& path, const QVEvent& event);
  /// The trigger of `path`, made at its first event; the trigger node's
  /// trigger evaluates the event and hands over a level it found.
  void detectTriggers(const std::string& path);
  /// The forced trigger, the continuous acquisition's own triggers and the
  /// "triggered" indicator, in every run step.
  void queueTriggers();
  /// The continuous acquisition's own triggers still queued from the
  /// schedule that ends: rows of the new duration would overlap them.
  void dropContinuousTriggers();
  /// After queueTriggers, once per buffer size: the complete triggers
  /// resampled into jobs of the FFT worker, the buffers recycled.
  void processTriggers();
  /// The tracking triggers' filter output moved into the low-pass node (or
  /// dropped without one).
  void moveLowpassSamples();
  /// The smallest sample spacing of the buffers; in exact mode a new one
  /// sets the duration, so that the columns fall on the samples.
  void checkSampleStep();
  /// One job: every subscribed buffer resampled onto the grid of `trigger`,
  /// with the requests of its frequency-domain signals.
  std::shared_ptr<TriggerMetaData> makeJob(const TriggerEvent& trigger, bool previewRecord);
  /// Appends `job` for the FFT worker, dropping the oldest beyond `limit`.
  void queueJob(std::shared_ptr<TriggerMetaData> job, uint64_t limit);
  /// Every finished job of the FFT worker written into the result grids;
  /// ends the measurement after "count" grids.
  void collectResults();
  /// One job's row of every signal; false when the measurement is done or a
  /// path of the job is no longer subscribed (the job is dropped either way).
  bool writeJob(const TriggerMetaData& job);
  /// The row of one subscribed signal into its result node `name`.
  void writeSignal(const std::string& name, const SubscribedNode& node, const SignalSubscription& signal,
                   const NodeTrigMetaData& row, GridJob& write);
  /// The current row of a time-domain signal's grid.
  GridRowHeader writeTimeRow(const TriggerMetaData& job, const NodeTrigMetaData& row,
                             const SubscribedNode& node, const DataAcquisitionModuleSigInfo& info,
                             GridAccumulator& acc, qvDataChunk<CoreDouble>& chunk, bool writeIncomplete);
  /// The current row of a spectrum's grid: the negative frequencies of a
  /// complex pair first, then from 0 Hz up.
  GridRowHeader writeSpectrumRow(const NodeTrigMetaData& row, const DataAcquisitionModuleSigInfo& info,
                                 const FFTMetaData& spectrum, GridAccumulator& acc,
                                 qvDataChunk<CoreDouble>& chunk, bool writeIncomplete);
  /// Clears the current row once it had all its repetitions; in waterfall
  /// mode moves the older rows down. Returns the output row (0 in waterfall mode).
  uint64_t prepareGridRow(GridAccumulator& acc, qvDataChunk<CoreDouble>& chunk, const NodeTrigMetaData& row,
                          bool writeIncomplete);
  /// Adds `x` to one cell of `acc` and writes the cell's output sample;
  /// true when the cell has now all its repetitions.
  bool accumulateCell(uint64_t outRow, uint64_t cols, uint32_t direction, uint64_t column,
                      qvDataChunk<CoreDouble>& chunk, GridAccumulator& acc, double x,
                      const NodeTrigMetaData& row, const DataAcquisitionModuleSigInfo& info,
                      uint64_t repetitions, uint64_t accRow, bool writeIncomplete);
  /// Marks the newest chunk of every result node finished; true when the
  /// measurement is done.
  bool finishGrid(uint64_t timestamp);
  /// While a read waits: the results go to it; unfinished grids (every grid
  /// in endless mode with "grid/overwrite") stay here as copies.
  void handOverResults();

  // Parameter rules.

  void onChangeEnable();
  void onChangeFlags();
  void onChangeDevice();
  void onChangeEndless();
  void onChangeForceTrigger();
  void onChangeFftWindow();
  void onChangeSpectrumEnable();
  void onChangeFrequencySpan();
  void onChangeAutoBandwidth();
  void onChangeOverlapped();
  void onChangeHysteresis();
  void onChangeGridMode();
  void onChangeGridCols();
  void onChangeGridRows();
  void onChangeGridDirection();
  void onChangeWaterfall();

  // Settings.

  double bufferSize = 1.0;
  /// Lower bound of the buffer size and safety margin of the ring (s).
  const double minBufferSize = 0.1;
  double refreshRate = 5.0;
  int64_t bufferCount = 2;
  /// Poll flags of the raw-data nodes; only DETECT acts.
  uint32_t pollFlags = POLL_DETECT;
  std::string device;
  DeviceFamily_enum deviceFamily = DEVICE_FAMILY_TARVO;
  /// Seconds per tick of `device`; 0 while none is set.
  double timebase = 0.0;
  bool enabled = false;
  bool endless = false;
  bool forceTrigger = false;
  std::atomic<bool> forceTriggerPending{false};
  bool awgControl = false;
  bool preview = false;
  bool fftAbsolute = false;
  /// FFT_WINDOW_enum of the FFT worker.
  uint32_t fftWindow = 1;
  bool spectrumEnabled = false;
  double frequencySpan = 13000.0;
  bool autoBandwidth = false;
  bool overlapped = true;
  bool waterfall = false;
  bool overwrite = false;
  TriggerSettings triggerSettings;

  std::shared_ptr<ModuleParamInt> enableParam;
  std::shared_ptr<ModuleParamDouble> bufferSizeParam;
  std::shared_ptr<ModuleParamInt> bufferCountParam;
  std::shared_ptr<ModuleParamDouble> refreshRateParam;
  std::shared_ptr<ModuleParamInt> previewParam;
  std::shared_ptr<ModuleParamInt> fftAbsoluteParam;
  std::shared_ptr<ModuleParamInt> fftWindowParam;
  std::shared_ptr<ModuleParamInt> spectrumEnableParam;
  std::shared_ptr<ModuleParamDouble> frequencySpanParam;
  std::shared_ptr<ModuleParamInt> autoBandwidthParam;
  std::shared_ptr<ModuleParamInt> overlappedParam;
  TriggerParams triggerParams;
  std::shared_ptr<ModuleParamInt> rowRepetitionParam;
  std::shared_ptr<ModuleParamInt> waterfallParam;
  std::shared_ptr<ModuleParamInt> overwriteParam;

  /// The common "save/" parameters and the background saver
  /// "SaveBackgroundSWTrigger".
  ModuleSave saving;

  // Run state.

  std::shared_ptr<QVEvent> eventBuffer = std::make_shared<QVEvent>();
  /// Raw streamed data per subscribed path, `bufferCount` chunks each.
  CoreNodeTree bufferNodes;
  /// The grids being filled.
  CoreNodeTree results;
  CoreNodeTree readBuffer;
  TriggerQueue triggerQueue;
  boost::shared_ptr<TimeTracker> timeTracker = TimeTracker::create();
  std::shared_ptr<MetaDataQueues> fftQueues = std::make_shared<MetaDataQueues>();
  FFTCalc::Ptr_t fft;
  /// Rows of written jobs for the next triggers.
  TriggerRowPool rowPool;
  Clock::time_point acquisitionStart;
  Clock::time_point bufferStart;
  Clock::time_point bufferEnd;
  /// Newest device timestamp of the stream.
  uint64_t lastTimestamp = 1;
  /// End timestamp of each raw-data buffer, a ring of `bufferCount` - 1.
  std::vector<uint64_t> bufferTimestamps;
  uint64_t bufferIndex = 0;
  bool sampleStepKnown = false;
  /// Smallest timestamp step among the subscribed signals.
  uint64_t sampleStepTicks = 0;
  std::atomic<uint64_t> changeCounter{0};
  /// Grids finished since the last reset.
  uint64_t gridNumber = 0;
  /// Per output signal name: the cells of its grid being filled.
  std::map<std::string, GridAccumulator> accumulators;
  std::shared_ptr<TransferFunctionRepo> transferFunctions = std::make_shared<TransferFunctionRepo>();
  /// Progress: rows of the grid being filled, the finished part of the
  /// current row, grids finished.
  std::atomic<uint64_t> rowsCompleted{0};
  std::atomic<double> rowFraction{0.0};
  std::atomic<uint64_t> gridsCompleted{0};
  uint64_t currentRow = 0;
  /// The next row starts a new grid.
  bool gridStart = true;
  /// The schedule of the continuous acquisition's own triggers is set up.
  bool continuousScheduleSet = false;
  /// Set while the trigger settings are taken over: the subscriptions made
  /// meanwhile do not reset the module again.
  bool resetInProgress = false;
  /// Per device serial, per demodulator number.
  std::map<std::string, std::vector<DemodFilterState>> demodSettings;
  /// Per received path since the last reset: its trigger (a plain one that
  /// never fires for every path but the trigger node).
  std::map<std::string, std::unique_ptr<qvTrigger>> triggers;
  /// A trigger waited in the queue since the last processing cycle.
  bool triggerWaiting = false;
  /// Ticks between the continuous acquisition's own triggers, and the last.
  uint64_t continuousStep = 0;
  uint64_t continuousLast = 0;
  /// Scales the records one processing cycle builds to the time it takes.
  double loadFactor = 1.0;
  /// Warnings a stream can repeat at a high rate.
  LogThrottle throttle{timeTracker};

private:
  /// "/<device>/demods/<n>/<node>" of every used demodulator; stops at
  /// the first set refused with QVAPIException, with a warning.
  template <class Forcing> void forEachUsedDemodulator(Forcing force);
  void readDemodulatorSettings();
  /// `bufferEnd` one buffer size (whole microseconds) after `bufferStart`.
  void restartBufferPeriod();
  void serveClearHistory();
};

} // namespace impl
} // namespace vextro
