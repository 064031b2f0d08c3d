// Construction of the data acquisition module with its parameters, and the
// operations the module framework calls from the API.

#include "CoreModule/DataAcquisition/DataAcquisitionModuleImpl.hpp"

#include "CoreModule/ResultHandOver.hpp"
#include "Save/SaveBackground.hpp"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <limits>
#include <mutex>

namespace vextro {
namespace impl {

namespace acquisition_module {

// Real-time first-in-first-out scheduling.
constexpr QVBaseImpl::QVPriority realTimePriority = 1;

constexpr double maxDouble = std::numeric_limits<double>::max();
constexpr int64_t maxInt64 = std::numeric_limits<int64_t>::max();
// What an unsigned 32-bit setting holds.
constexpr int64_t maxUInt32 = std::numeric_limits<uint32_t>::max();

// The messages are format templates: %3$.1f prints the third argument with one decimal, so
// whatever fills them in has to supply at least three arguments.
ModuleParamLimits<double> refreshRateRange() {
  ModuleParamLimits<double> limits = doubleParamRange(0.1, 200.0);
  limits.minimumMessage =
      "A refresh rate smaller than %3$.1f Hz is not beneficial due to long refresh times. "
      "Will clamp refresh rate.";
  limits.maximumMessage =
      "A refresh rate larger than %3$.1f Hz is not beneficial due to large processing load. "
      "Will clamp refresh rate.";
  return limits;
}

} // namespace acquisition_module

// Creates the saver and the FFT worker, then registers the parameters. The worker receives the
// same fftQueues that collectResults reads and restartRows empties. The trigger defaults must be
// in triggerSettings before registration, since the parameters take their start values from it.
DataAcquisitionModuleImpl::DataAcquisitionModuleImpl(ChildExceptionSlot* threadContext,
                                                     const std::string& host, uint16_t port,
                                                     uint32_t apiLevel, const std::string& baseDirectory,
                                                     const std::string& sessionName)
    : CoreBaseImpl("dataAcquisitionModule", threadContext, host, port, apiLevel, baseDirectory, sessionName),
      saving(boost::make_shared<SaveBackground>("SaveBackgroundSWTrigger", threadContext, sessionName), *this,
             "dataAcquisitionModule"),
      fft(boost::make_shared<FFTCalc>(threadContext, fftQueues)), acquisitionStart(Clock::now()),
      bufferStart(acquisitionStart), bufferTimestamps(static_cast<size_t>(bufferCount - 1), 1) {
  using Self = DataAcquisitionModuleImpl;
  using namespace acquisition_module;
  // Needs bufferStart and bufferSize, and derives from them the end of the first buffer period.
  restartBufferPeriod();
  TriggerSettings& t = triggerSettings;
  TriggerParams& p = triggerParams;
  setModuleTriggerDefaults(t);
  constexpr int32_t readOnly = ModuleParamBase::flagReadOnly;
  const auto restart = &Self::resetStateIfRunning;
  const ModuleParamLimits<int64_t> flag = intParamRange(0, 1);
  const ModuleParamLimits<double> nonNegative = doubleParamRange(0.0, maxDouble);

  // There are two ways for a value to reach the settings. A bound parameter leaves it in the given
  // field, which its rule then reads, as onChangeEndless does. An added one has a rule that
  // fetches the value itself, as onChangeHysteresis does.
  addIntParam(enableParam, "enable", 0, &Self::onChangeEnable, flag);
  // Buffer size and count are read-only for the user because updateBufferSize derives them from
  // refresh rate, delay and duration.
  addDoubleParamNoCallback(bufferSizeParam, "buffersize", bufferSize, {}, readOnly);
  addIntParamNoCallback(bufferCountParam, "buffercount", bufferCount, {}, readOnly);
  bindDoubleParam(refreshRateParam, "refreshrate", refreshRate, &Self::updateBufferSize, refreshRateRange());
  addIntParam(p.flags, "flags", pollFlags, &Self::onChangeFlags);
  bindStringParam(p.device, "device", device, &Self::onChangeDevice);
  bindBoolParamNoCallback(p.clearHistory, "clearhistory", clearHistory, flag);
  bindUInt64ParamNoCallback(p.historyLength, "historylength", historyLength, intParamRange(0, 1000000));
  bindBoolParam(p.endless, "endless", endless, &Self::onChangeEndless, flag);
  addIntParamNoCallback(p.triggered, "triggered", 0, flag, readOnly);
  bindBoolParam(p.forceTrigger, "forcetrigger", forceTrigger, &Self::onChangeForceTrigger, flag);
  bindBoolParamNoCallback(p.awgControl, "awgcontrol", awgControl, flag);
  bindBoolParamNoCallback(previewParam, "preview", preview, flag);
  bindBoolParamNoCallback(fftAbsoluteParam, "fft/absolute", fftAbsolute, flag);
  // The range admits every non-negative number; it is onChangeFftWindow that refuses unknown
  // windows, by throwing.
  addIntParam(fftWindowParam, "fft/window", fftWindow, &Self::onChangeFftWindow, intParamRange(0, maxInt64));
  bindBoolParam(spectrumEnableParam, "spectrum/enable", spectrumEnabled, &Self::onChangeSpectrumEnable, flag);
  bindDoubleParam(frequencySpanParam, "spectrum/frequencyspan", frequencySpan, &Self::onChangeFrequencySpan,
                  doubleParamRange(0.1, 6.0e8));
  bindBoolParam(autoBandwidthParam, "spectrum/autobandwidth", autoBandwidth, &Self::onChangeAutoBandwidth,
                flag);
  bindBoolParam(overlappedParam, "spectrum/overlapped", overlapped, &Self::onChangeOverlapped, flag);
  bindStringParam(p.triggerNode, "triggernode", t.triggerNode, restart);
  bindInt64Param(p.type, "type", t.type, restart, intParamRange(0, 8));
  bindInt64ParamNoCallback(p.edge, "edge", t.edge, intParamRange(1, 3));
  bindInt64ParamNoCallback(p.count, "count", t.count, intParamRange(1, maxUInt32));
  bindDoubleParamNoCallback(p.level, "level", t.level, t.level, doubleParamRange(-10.0, 10.0));
  addDoubleParam(p.hysteresis, "hysteresis", t.hysteresis, &Self::onChangeHysteresis,
                 doubleParamRange(-10.0, 10.0));
  bindBoolParamNoCallback(p.findLevel, "findlevel", t.findLevel, flag);
  bindInt64ParamNoCallback(p.holdoffCount, "holdoff/count", t.holdoffCount, intParamRange(0, maxUInt32));
  bindDoubleParamNoCallback(p.holdoffTime, "holdoff/time", t.holdoffTime, t.holdoffTime, nonNegative);
  // No range is given because the limit depends on the buffers: readjustDelayAndDuration pulls the
  // delay back to what they hold.
  bindDoubleParam(p.delay, "delay", t.delay, &Self::readjustDelayAndDuration);
  bindDoubleParam(p.duration, "duration", t.duration, &Self::updateBufferSize, nonNegative);
  bindDoubleParamNoCallback(p.bandwidth, "bandwidth", t.bandwidth, t.bandwidth, nonNegative);
  bindInt64ParamNoCallback(p.bits, "bits", t.bits, intParamRange(0, maxUInt32));
  bindUInt32ParamNoCallback(p.bitMask, "bitmask", t.bitMask);
  bindDoubleParamNoCallback(p.pulseMin, "pulse/min", t.pulseMin, t.pulseMin, nonNegative);
  bindDoubleParamNoCallback(p.pulseMax, "pulse/max", t.pulseMax, t.pulseMax, nonNegative);
  // The event-count trigger knows modes 1 (every sample) and 2 (increments).
  bindInt64ParamNoCallback(p.eventCountMode, "eventcount/mode", t.eventCountMode, intParamRange(1, 2));
  addIntParam(p.gridMode, "grid/mode", 0, &Self::onChangeGridMode, intParamRange(1, 4));
  // Columns and rows each have a range of their own, and their product is limited separately by
  // limitGridCells, which gives up rows.
  bindUInt32Param(p.gridCols, "grid/cols", t.gridCols, &Self::onChangeGridCols, intParamRange(2, 8388608));
  bindUInt32Param(p.gridRows, "grid/rows", t.gridRows, &Self::onChangeGridRows, intParamRange(1, 16381));
  bindUInt32ParamNoCallback(p.gridRepetitions, "grid/repetitions", t.gridRepetitions,
                            intParamRange(1, maxInt64));
  // Shares its rule with the waterfall parameter, so switching row repetition off while waterfall
  // is on puts it back to 1.
  bindBoolParam(rowRepetitionParam, "grid/rowrepetition", t.rowRepetition, &Self::onChangeWaterfall, flag);
  addIntParam(p.gridDirection, "grid/direction", t.gridDirection, &Self::onChangeGridDirection,
              intParamRange(0, 2));
  bindBoolParam(waterfallParam, "grid/waterfall", waterfall, &Self::onChangeWaterfall, flag);
  bindBoolParamNoCallback(overwriteParam, "grid/overwrite", overwrite, flag);
  // The flag is held twice, and onChangeEndless copies it only on a change, so the start value is
  // copied here.
  t.endless = endless;
  // The mode was registered with 0, outside its range of 1 to 4. This set gives it a valid start
  // value by way of onChangeGridMode.
  p.gridMode->set(int64_t{4});
}

DataAcquisitionModuleImpl::~DataAcquisitionModuleImpl() = default;

// The worker and the saver exist since construction but become children only when the module
// starts.
void DataAcquisitionModuleImpl::onStart() {
  setPriority(acquisition_module::realTimePriority);
  addChild(fft);
  addChild(saving.saver());
}

// Only leaves a request, the same one that the "forcetrigger" parameter leaves in
// onChangeForceTrigger.
void DataAcquisitionModuleImpl::trigger() {
  forceTriggerPending = true;
}

// Share of the work done, from 0 to 1. With 10 rows, 2 repetitions, 5 rows completed and half a
// row previewed, the grid stands at 5.5 / 20 = 0.275. With 1 of 4 grids already closed, the total
// is 1.275 / 4, about 0.32. An endless acquisition has no total, so it reports the current grid
// alone.
double DataAcquisitionModuleImpl::progress() {
  // Unsigned 32-bit values: their product fits 64 bits.
  const auto cells = static_cast<uint64_t>(triggerParams.gridRows->value()) *
                     static_cast<uint64_t>(triggerParams.gridRepetitions->value());
  const double grid = (static_cast<double>(rowsCompleted.load()) + rowFraction.load()) /
                      static_cast<double>(std::max<uint64_t>(cells, 1));
  const double done = triggerParams.endless->value() != 0
                          ? grid
                          : (static_cast<double>(gridsCompleted.load()) + grid) /
                                static_cast<double>(std::max<int64_t>(triggerParams.count->value(), 1));
  // The limit is needed because row repetition counts each complete pass over a row, so
  // rowsCompleted can exceed the rows of the grid.
  return std::min(1.0, done);
}

// The counter holds the timestamp of the last data written by writeJob, not a number of changes.
bool DataAcquisitionModuleImpl::changedSince(uint64_t& lastSeen) {
  return checkChangedSince(lastSeen, changeCounter);
}

void DataAcquisitionModuleImpl::readSpecifics(CoreNodeTree& tree) {
  waitForHandOver(resultTransfer(), tree, readBuffer, "data acquisition module");
}

// There is nothing to unsubscribe until a trigger node path has been set.
void DataAcquisitionModuleImpl::onFinish() {
  if (!triggerSettings.nodePath.empty()) {
    handleUnsubscribe(triggerSettings.nodePath, true);
  }
}

// The file name is set first so that it is in place when save/save becomes 1.
void DataAcquisitionModuleImpl::save(const std::string& fileName) {
  set(moduleName() + "/save/filename", fileName);
  set(moduleName() + "/save/save", int64_t{1});
}

void DataAcquisitionModuleImpl::saveNodeData(const qvNode::Ptr_t& node, const std::string& path,
                                             const FileFormatProperties& properties,
                                             const std::string& deviceType) {
  saving.saveNode(node, path, properties, "DAQ", deviceType);
}

// Resizes each result to the given number of chunks and abandons the grid in progress, so the next
// job starts at row 0 in a new grid.
void DataAcquisitionModuleImpl::clearResults(uint64_t chunks) {
  for (auto& entry : results) {
    entry.second->resize(chunks);
  }
  restartRows();
}

// Drops queued and half-gathered rows and puts the row state back to the start of a grid. The two
// queue locks are taken one after the other and never together, so no lock order arises between
// them. The counters gridNumber and gridsCompleted are left alone, and writeJob zeroes
// rowsCompleted when the next grid starts.
void DataAcquisitionModuleImpl::restartRows() {
  {
    std::lock_guard<std::mutex> lock(fftQueues->inputMutex);
    fftQueues->input.clear();
  }
  {
    std::lock_guard<std::mutex> lock(fftQueues->outputMutex);
    fftQueues->output.clear();
  }
  // Makes writeSignal create the accumulators again with the grid shape then in force. Kept ones
  // would hold the old rows and columns.
  accumulators.clear();
  rowPool.clear();
  currentRow = 0;
  // Together with row 0 this is the condition on which writeJob opens a new grid.
  gridStart = true;
}

} // namespace impl
} // namespace vextro
