/*
 * Connects the sweeper's parameters to its members and turns them into a sweep. Most parameter
 * changes restart a running sweep, while a few are simply picked up by the running loop. Before
 * points can be measured, configureDemodulatorFilters settles the filter values and
 * planSweepPoints computes the grid from them. During the sweep, progress and changedSince report
 * how far it has come and how long it still takes.
 */
#include "CoreModule/Sweeper/SweeperModuleImpl.hpp"

#include "Save/SaveBackground.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>

namespace vextro {
namespace impl {

namespace {

constexpr double dblMax = std::numeric_limits<double>::max();
constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();

// Real-time first-in-first-out scheduling.
constexpr QVBaseImpl::QVPriority realTimePriority = 1;

} // namespace

// Each bind call ties a parameter to a member, its allowed range and a callback. Parameters made
// by the add calls have no bound member; where they pass a callback, that callback has to carry
// the value over.
SweeperModuleImpl::SweeperModuleImpl(ChildExceptionSlot* threadContext, const std::string& host,
                                     uint16_t port, uint32_t apiLevel, const std::string& baseDirectory,
                                     const std::string& sessionName)
    : CoreBaseImpl("sweep", threadContext, host, port, apiLevel, baseDirectory, sessionName),
      saving(boost::make_shared<SaveBackground>("SaveBackgroundSweeper", threadContext, sessionName), *this,
             "sweep") {
  using Self = SweeperModuleImpl;
  const auto restart = &Self::resetStateIfRunning;
  bindStringParam(deviceParam, "device", device, &Self::onChangeDevice);
  bindStringParam(gridNodeParam, "gridnode", gridNode, &Self::onChangeGridNode);
  bindDoubleParam(startParam, "start", start, &Self::onChangeStart, doubleParamRange(-dblMax, dblMax));
  bindDoubleParam(stopParam, "stop", stop, &Self::onChangeStop, doubleParamRange(-dblMax, dblMax));
  bindUInt64Param(loopCountParam, "loopcount", loopCount, restart, intParamRange(1, 1000));
  // No restart on change: stepFinished reads the member at the end of each loop, so clearing it
  // lets a running endless sweep come to an end.
  bindBoolParamNoCallback(endlessParam, "endless", endless, intParamRange(0, 1));
  bindUInt64Param(sampleCountParam, "samplecount", sampleCount, restart, intParamRange(2, 100000));
  bindDoubleParam(settlingTimeParam, "settling/time", settlingTime, restart,
                  doubleParamRange(0.0, 31536000.0));
  bindDoubleParam(settlingTcParam, "settling/tc", settlingTc, &Self::onChangeSettlingTc,
                  doubleParamRange(0.0, 1000000.0));
  // A new inaccuracy doesn't restart directly but goes through updateSettlingTc, as it bears on
  // the settling time constants.
  bindDoubleParam(settlingInaccuracyParam, "settling/inaccuracy", settlingInaccuracy, &Self::updateSettlingTc,
                  doubleParamRange(1e-15, 0.1));
  addIntParam(xMappingParam, "xmapping", 0, &Self::onChangeXMapping, intParamRange(0, 1));
  bindBoolParam(phaseUnwrapParam, "phaseunwrap", phaseUnwrap, restart, intParamRange(0, 1));
  bindUInt64Param(scanParam, "scan", scanMode, restart, intParamRange(0, 3));
  addIntParam(orderParam, "order", filterOrder, &Self::onChangeOrder, intParamRange(0, 8));
  addDoubleParam(bandwidthParam, "bandwidth", bandwidth, &Self::onChangeBandwidth,
                 doubleParamRange(-dblMax, dblMax));
  bindDoubleParam(maxBandwidthParam, "maxbandwidth", maxBandwidth, restart,
                  doubleParamRange(0.0, 600000000.0));
  bindBoolParam(bandwidthOverlapParam, "bandwidthoverlap", bandwidthOverlap, restart, intParamRange(0, 1));
  bindDoubleParam(omegaSuppressionParam, "omegasuppression", omegaSuppression, restart,
                  doubleParamRange(0.0, 1000.0));
  bindDoubleParam(averagingTcParam, "averaging/tc", averagingTc, restart, doubleParamRange(0.0, dblMax));
  bindUInt64Param(averagingSamplesParam, "averaging/sample", averagingSamples, restart,
                  intParamRange(1, int64Max));
  bindDoubleParam(averagingTimeParam, "averaging/time", averagingTime, restart,
                  doubleParamRange(0.0, 31536000.0));
  addIntParam(bandwidthControlParam, "bandwidthcontrol", bandwidthControl, &Self::onChangeBandwidth,
              intParamRange(0, 2));
  bindBoolParam(sincFilterParam, "sincfilter", sincFilter, restart, intParamRange(0, 1));
  bindBoolParam(clearHistoryParam, "clearhistory", clearHistory, restart, intParamRange(0, 1));
  // Also without a restart; the new length applies the next time the history is trimmed.
  bindUInt64ParamNoCallback(historyLengthParam, "historylength", historyLength, intParamRange(0, 1000000));
  // Stays NaN until changedSince publishes a first estimate, and users can't write it.
  addDoubleParamNoCallback(remainingTimeParam, "remainingtime", std::numeric_limits<double>::quiet_NaN(),
                           doubleParamRange(-dblMax, dblMax), ModuleParamBase::flagReadOnly);
  bindBoolParam(awgControlParam, "awgcontrol", awgControl, restart, intParamRange(0, 1));
}

SweeperModuleImpl::~SweeperModuleImpl() = default;

// The background saver becomes a child of this module only when it starts, not during
// construction.
void SweeperModuleImpl::onStart() {
  setPriority(realTimePriority);
  addChild(saving.saver());
}

// The count is read once into a local, so the test for zero and the division use the same value
// even if a new plan arrives in between. Before the first plan the result is 0.
double SweeperModuleImpl::progress() {
  const uint64_t points = pointCount;
  return points == 0 ? 0.0 : static_cast<double>(pointsDone) / static_cast<double>(points);
}

// Tells a reader whether anything changed since lastSeen and, now and then, refreshes the
// remaining time. After a refresh the counter starts at 1, so ten calls only count and the
// eleventh publishes again. Under AWG control, or once finished, calls are merely counted.
bool SweeperModuleImpl::changedSince(uint64_t& lastSeen) {
  {
    std::lock_guard<std::mutex> lock(estimateMutex);
    if (awgControlParam->value() != 0 || finished()) {
      ++changedSinceCalls;
    } else if (changedSinceCalls <= 10) {
      ++changedSinceCalls;
    } else {
      const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                            lastRemainingTimeUpdate);
      const double elapsedSeconds = static_cast<double>(elapsed.count());
      if (!std::isnan(remainingTimeEstimate) && remainingTimeEstimate > elapsedSeconds) {
        // An estimate of 100 s with a scale of 1.2, last updated 30 s ago, gives 90 s. The change
        // stamp is raised with it so that this very call can already report the new value.
        remainingTimeParam->set(remainingTimeEstimate * remainingTimeScale - elapsedSeconds);
        ++changeTimestamp;
      }
      changedSinceCalls = 1;
    }
  }
  return checkChangedSince(lastSeen, changeTimestamp);
}

// Serials compare without regard to case. The result is end() if there is no match, and it becomes
// invalid when a device is added to the list.
std::vector<SweeperDevice>::iterator SweeperModuleImpl::findDevice(const std::string& serial) {
  return std::find_if(deviceList.begin(), deviceList.end(),
                      [&](const SweeperDevice& d) { return boost::iequals(d.serial, serial); });
}

void SweeperModuleImpl::echoDevices() {
  for (const SweeperDevice& d : deviceList) {
    connection().echoDevice(d.serial);
  }
}

// Hands the filter settings to SweepFilterConfiguration and takes over what it decided. It has to
// run before planSweepPoints, which reads the effective order and bandwidth stored here.
void SweeperModuleImpl::configureDemodulatorFilters() {
  SweepFilterSettings settings;
  settings.filterOrder = filterOrder;
  settings.bandwidth = bandwidth;
  settings.bandwidthControl = bandwidthControl;
  settings.settlingInaccuracy = settlingInaccuracy;
  settings.settlingTc = settlingTc;
  settings.omegaSuppression = omegaSuppression;
  settings.sincFilter = sincFilter;
  settings.fastMode = fastMode;
  SweepFilterConfiguration configuration(connection(), deviceList, settings,
                                         [this](SweeperDevice& d) { suppressImpedanceAutoRange(d, 0); });
  const SweepFilterResult result = configuration.configure(minTimeConstant);
  effectiveOrder = result.effectiveOrder;
  sincOn = result.sincOn;
  bandwidth = result.bandwidth;
  // Copied field by field, so whatever else planInputs holds stays as it was.
  planInputs.settlingFactor = result.planInputs.settlingFactor;
  planInputs.anyDemodInUse = result.planInputs.anyDemodInUse;
  planInputs.minDemodRate = result.planInputs.minDemodRate;
  planInputs.minHarmonic = result.planInputs.minHarmonic;
  planInputs.harmonicFound = result.planInputs.harmonicFound;
  planInputs.sincRequested = result.planInputs.sincRequested;
  // The parameter is written only on a real change, which avoids needless updates.
  if (result.settlingTc != settlingTc) {
    settlingTc = result.settlingTc;
    settlingTcParam->set(settlingTc);
  }
}

// Gathers the settings, computes the plan and publishes its size. The run steps index the plan's
// vectors by grid point, so they rely on a plan having been made.
void SweeperModuleImpl::planSweepPoints(const SweepPlanInputs& inputs) {
  SweepPlanSettings settings;
  settings.start = start;
  settings.stop = stop;
  settings.sampleCount = sampleCount;
  settings.logarithmic = logarithmic;
  settings.scanMode = scanMode;
  settings.bandwidth = bandwidth;
  settings.maxBandwidth = maxBandwidth;
  settings.bandwidthOverlap = bandwidthOverlap;
  settings.omegaSuppression = omegaSuppression;
  settings.averagingTc = averagingTc;
  settings.averagingSamples = averagingSamples;
  settings.bandwidthControl = bandwidthControl;
  settings.sincFilter = sincFilter;
  settings.settlingTime = settlingTime;
  settings.minTimeConstant = minTimeConstant;
  settings.effectiveOrder = effectiveOrder;
  settings.fastMode = fastMode;
  plan = computeSweepPlan(inputs, settings);
  // Taken from the computed grid, not from sampleCount, so progress refers to the points actually
  // planned.
  pointCount = plan.grid.size();
}

} // namespace impl
} // namespace vextro
