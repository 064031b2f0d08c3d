// The sweeper's run step: one data record per step drives the point states
// NEXT -> SET -> FEEDBACK (fast mode) / ECHO (slow mode) / AWG_INDEX ->
// SETTLING -> NEXT, and FINISHED at the end of every loop.

#include "CoreModule/Sweeper/SweeperModuleImpl.hpp"

#include "Logger.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace vextro {
namespace impl {

namespace {

// Group 2 is the device serial and group 3 the oscillator number: "/dev12/oscs/3/freq" gives
// "dev12" and "3".
const boost::regex oscillatorFrequencyPattern("(\\/(dev[0-9]+)\\/oscs\\/([0-9]+)\\/)freq$",
                                              boost::regex::icase);

/// Calls `f(serial, demodIndex)` for every demodulator in use on every device.
template <class F> void forEachDemodInUse(const std::vector<SweeperDevice>& devices, F&& f) {
  for (const SweeperDevice& d : devices) {
    for (size_t i = 0; i < d.demods.size(); ++i) {
      if (d.demods[i].inUse()) {
        f(d, i);
      }
    }
  }
}

} // namespace

// Before C++17 a static constexpr member needs this definition as soon as it is bound to a
// reference.
constexpr std::chrono::seconds SweeperModuleImpl::stallAllowance;

// One pass of the module's loop: serve requests, clear the history if asked, take at most one
// event, then save and hand over results. The last two also run after the sweep has finished, so
// late save and read requests are still served.
void SweeperModuleImpl::run() {
  handleRequests();
  if (clearHistory) {
    {
      // Chunks and flag change under one lock, so another holder of the module mutex never sees a
      // cleared history with the request still pending.
      boost::lock_guard<boost::mutex> lock(moduleMutex());
      if (!results.history.empty()) {
        results.clearHistoryChunks(0);
      }
      clearHistory = false;
    }
    clearHistoryParam->warnIfDeprecated();
    // Puts the parameter back to 0, which makes clearing a one-time request.
    clearHistoryParam->set(int64_t{0});
  }
  if (finished()) {
    // No event is polled once finished, so this sleep keeps the loop from spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } else {
    connection().pollEventRaw(*event, 500);
    if (event->valueType == VT_NONE || event->count == 0) {
      // The stall check also runs when nothing arrives; otherwise a point whose data stream has
      // dried up would wait forever.
      checkStalledPoint();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      handleEvent();
      checkStalledPoint();
    }
  }
  saving.saveIfRequested(results.history);
  results.handOver(transfer(), finished(), [this](const CoreNodeTree& history) { saving.saveOnRead(history); });
}

// Advances the point state machine by one record. The statistics entry found by path tells which
// device and channel the record belongs to; a path without an entry can only matter as feedback
// from the grid node.
void SweeperModuleImpl::handleEvent() {
  noteNewestTimestamp();
  const std::string path = boost::algorithm::to_lower_copy(std::string(event->path));
  StatsIter_t entry = statsMap.find(path);
  if (entry == statsMap.end() && !updateStatsList(path, entry)) {
    handleGridNodeEvent(path);
    return;
  }
  EventStatisticsBase& statistics = *entry->second;
  // Streams without timestamps of their own borrow the latest demodulator time, which the other
  // branch keeps up to date.
  if (!statistics.timestamped) {
    statistics.lastTimestamp = latestDemodTimestamp;
  } else if (event->valueType == VT_DEMOD_SAMPLE) {
    latestDemodTimestamp = statistics.lastTimestamp;
  }
  SweeperDevice& recordDevice = deviceList.at(statistics.deviceIndex);
  switch (sweepState) {
  case SWEEP_STATE_NEXT:
    stepNext(recordDevice, &statistics);
    break;
  case SWEEP_STATE_SET:
    stepSet(recordDevice, &statistics);
    break;
  case SWEEP_STATE_FEEDBACK:
    // The record that reveals the change is passed straight on to pointLoop, so it isn't lost for
    // the point.
    if (detectFrequencyChange(statistics.channelIndex, recordDevice, feedbackValue)) {
      pointLoop(path, statistics);
    }
    break;
  case SWEEP_STATE_ECHO:
    stepEcho(path, statistics);
    break;
  case SWEEP_STATE_AWG_INDEX:
    awgIndexStep(recordDevice.timeBase);
    pointLoop(path, statistics);
    break;
  case SWEEP_STATE_SETTLING:
    pointLoop(path, statistics);
    break;
  case SWEEP_STATE_FINISHED:
    stepFinished();
    break;
  }
  // Keeps impedance auto ranging suppressed while a point with a grid value below 10 is measured,
  // renewing it once the record's time reaches the device's refresh time. The index test comes
  // first because it guards the access to the grid.
  if (fastMode && !recordDevice.impedances.empty() && currentPoint < plan.grid.size() &&
      plan.grid[currentPoint] < 10.0 && recordDevice.suppressRefreshTimestamp <= statistics.lastTimestamp) {
    suppressImpedanceAutoRange(recordDevice, statistics.lastTimestamp);
  }
}

// Looks for the new grid value in the echo of the oscillator node itself. This matters only in the
// FEEDBACK state and only for an oscillator frequency node.
void SweeperModuleImpl::handleGridNodeEvent(const std::string& path) {
  if (sweepState != SWEEP_STATE_FEEDBACK || !boost::algorithm::iends_with(path, gridNode)) {
    return;
  }
  boost::smatch match;
  if (!boost::regex_match(path, match, oscillatorFrequencyPattern) || deviceList.empty()) {
    return;
  }
  const std::string serial = match[2];
  auto device = findDevice(serial);
  // With no device of that serial in the list, the first one stands in; the list was checked above
  // to be non-empty.
  if (device == deviceList.end()) {
    device = deviceList.begin();
  }
  const auto oscillator = std::stoull(match[3].str());
  const bool found = detectFrequencyChange(oscillator, *device, feedbackValue);
  QV_LOG(debug) << "Oscillator " << oscillator << " on device " << serial << " result " << (found ? 1 : 0);
}

// Picks the next point or ends the loop. pointsDone counts in sweep order while currentPoint
// indexes the grid: with an order of 2, 0, 1 the first point measured is grid index 2. The set
// step follows within the same record.
void SweeperModuleImpl::stepNext(SweeperDevice& recordDevice, EventStatisticsBase* statistics) {
  if (pointsDone < plan.grid.size()) {
    currentPoint = plan.sweepOrder[pointsDone];
    sweepState = SWEEP_STATE_SET;
    stepSet(recordDevice, statistics);
    return;
  }
  // The loop's last settle end stamps its finish (the vectors are zeroed now).
  loopEndTimestamp = nextTimestamps.at(currentPoint);
  std::fill(setTimestamps.begin(), setTimestamps.end(), 0);
  std::fill(nextTimestamps.begin(), nextTimestamps.end(), 0);
  std::fill(skipPoints.begin(), skipPoints.end(), 0);
  sweepState = SWEEP_STATE_FINISHED;
}

// Sets the current grid value on the devices and chooses the state that waits for it: AWG_INDEX
// under AWG control, FEEDBACK in fast mode, ECHO otherwise. statistics may be null; it is used
// only at the end, behind a check.
void SweeperModuleImpl::stepSet(SweeperDevice& recordDevice, EventStatisticsBase* statistics) {
  const double g = plan.grid.at(currentPoint);
  for (SweeperDevice& d : deviceList) {
    d.frequencyChangeSeen = false;
    for (SweeperDemod& demod : d.demods) {
      if (!demod.inUse()) {
        continue;
      }
      // The largest of three demands wins. At a rate of 1000, an averaging time of 0.01 gives 10
      // samples, and 5 time constants of 0.001 give 5 after rounding; with averagingSamples at 1
      // the point takes 10.
      const auto byTime = static_cast<uint64_t>(demod.rate * averagingTime);
      const auto byTc =
          static_cast<uint64_t>(plan.averagingTimeConstants.at(currentPoint) * averagingTc * demod.rate + 0.5);
      demod.samplesPerPoint = std::max({averagingSamples, std::max<uint64_t>(byTime, 1), byTc});
    }
  }
  try {
    setRangeSteps(g);
  } catch (const QVException&) {
    // Range steps are a help for the impedance channels; the sweep goes on without.
  }
  // The filter is adjusted before the grid value is written further down, so the point settles
  // with the filter planned for it.
  if (fastMode && bandwidthControl != 0) {
    const bool wantSinc = plan.sincFlags.at(currentPoint) != 0;
    if (wantSinc != sincOn) {
      forEachDemodInUse(deviceList, [&](const SweeperDevice& d, size_t i) {
        connection().setInt(d.demodPath(i, "sinc"), wantSinc ? 1 : 0);
      });
      // Only a change of the sinc setting pays for this echo round trip; points that keep the
      // setting skip it.
      echoDevices();
      sincOn = wantSinc;
    }
    const double tc = plan.timeConstants.at(currentPoint);
    // NaN compares unequal to everything; the explicit tests spell out that an unknown old or new
    // value forces a write.
    if (tc != lastTimeConstant || std::isnan(tc) || std::isnan(lastTimeConstant)) {
      if (plan.logAutoBandwidth && g > lastGridValue) {
        asyncSetDoubleOnDevices(gridNode, stepBeside(g));
      }
      forEachDemodInUse(deviceList, [&](const SweeperDevice& d, size_t i) {
        connection().asyncSetDouble(d.demodPath(i, "timeconstant"), tc);
      });
      lastTimeConstant = tc;
    }
  }
  if (awgControl) {
    // When the grid node is itself an AWG trigger, there is no value to write for the point.
    if (!awgTriggerGrid) {
      asyncSetDoubleOnDevices("raw/awgs/0/sweeps/0/value", g);
    }
    sweepState = SWEEP_STATE_AWG_INDEX;
  } else if (fastMode) {
    if (rangeStepTrigger && pointsDone == 0) {
      syncSetDoubleOnDevices(gridNode, stepBeside(g));
      enableAutoRange();
    }
    // With the sinc filter on, the value is written synchronously; without it, the cheaper
    // asynchronous write is enough.
    if (sincOn) {
      syncSetDoubleOnDevices(gridNode, g);
    } else {
      asyncSetDoubleOnDevices(gridNode, g);
    }
    // The FEEDBACK state hands this value to detectFrequencyChange, so it must be set before the
    // state is entered.
    feedbackValue = g;
    sweepState = SWEEP_STATE_FEEDBACK;
  } else {
    for (const SweeperDevice& d : deviceList) {
      connection().setDouble("/" + d.serial + "/" + gridNode, g);
    }
    if (rangeStepTrigger && pointsDone == 0) {
      enableAutoRange();
    }
    // The echo follows the writes to all devices, since the ECHO state takes the next timestamped
    // record as the moment the point was set.
    echoDevices();
    sweepState = SWEEP_STATE_ECHO;
  }
  // Restarts the waiting time of the point for the new state; stepEcho does so again when settling
  // begins.
  pointWaitStart = std::chrono::steady_clock::now();
  lastGridValue = g;
  if (fastMode && statistics != nullptr && !recordDevice.impedances.empty() &&
      (recordDevice.suppressRefreshTimestamp == 0 ||
       recordDevice.suppressRefreshTimestamp <= statistics->lastTimestamp)) {
    suppressImpedanceAutoRange(recordDevice, statistics->lastTimestamp);
  }
}

// Picks the current input's smallest range for the grid value g and, after the first point,
// triggers a range step on the inputs that range automatically.
void SweeperModuleImpl::setRangeSteps(double g) {
  if (inputAutoRange && currentAutoRange && !rangeSteps.empty()) {
    // The steps run from high to low limits, so the first limit below g marks its band. With
    // limits 1000, 100 and 0, a g of 500 selects the second step.
    const auto step = std::find_if(rangeSteps.begin(), rangeSteps.end(),
                                   [g](const std::pair<double, double>& s) { return s.second < g; });
    if (step != rangeSteps.end()) {
      const size_t i = static_cast<size_t>(step - rangeSteps.begin());
      // The previous point lay in the same band if it was above this limit but not above the one
      // before. The write is then spared, except at the first point, where no earlier value
      // counts.
      const bool sameBand = pointsDone != 0 && lastGridValue > step->second &&
                            (i == 0 || !(lastGridValue > rangeSteps[i - 1].second));
      if (!sameBand) {
        asyncSetDoubleOnDevices("raw/currins/0/rangestep/minrange", step->first == 0.0 ? 1e-7 : step->first);
      }
    }
  }
  if (rangeStepTrigger && pointsDone != 0) {
    if (currentAutoRange) {
      // A single trigger covers both inputs if current and voltage range automatically; otherwise
      // only the input concerned is triggered.
      asyncSetIntOnDevices(voltageAutoRange ? "raw/impedance/rangesteptrigger" : "currins/0/rangestep/trigger", 1);
    } else if (voltageAutoRange) {
      asyncSetIntOnDevices("sigins/0/rangestep/trigger", 1);
    }
  }
}

// Takes the first record that carries a timestamp as the moment the point was set and starts
// settling from there. Records of the kinds that return early leave the state at ECHO, so the next
// record gets its turn.
void SweeperModuleImpl::stepEcho(const std::string& path, EventStatisticsBase& statistics) {
  switch (event->valueType) {
  case VT_DOUBLE:
  case VT_INTEGER:
  case VT_SCOPE_WAVE_OLD:
  case VT_BYTE_ARRAY:
  case VT_TREE_CHANGE_OLD:
    return;
  case VT_DEMOD_SAMPLE:
  case VT_AUXIN_SAMPLE:
  case VT_DIO_SAMPLE:
  case VT_PWA_WAVE:
  case VT_DOUBLE_TS:
  case VT_INTEGER_TS:
  case VT_SCOPE_WAVE:
  case VT_SCOPE_WAVE_EX:
  case VT_BYTE_ARRAY_TS:
  case VT_COUNTER_SAMPLE:
  case VT_TREE_CHANGE:
  case VT_ASYNC_REPLY:
  case VT_VECTOR_DATA:
  case VT_IMPEDANCE_SAMPLE: {
    uint64_t first = 0;
    // The timestamp is read from the first eight bytes of the sample; memcpy avoids assumptions
    // about alignment.
    std::memcpy(&first, event->value, sizeof(first));
    const double timeBase = deviceList.at(statistics.deviceIndex).timeBase;
    setTimestamps.at(currentPoint) = first;
    // Settling time is converted to device ticks: 0.01 s at a time base of 1e-8 s adds 1000000
    // ticks, with any fraction cut off.
    nextTimestamps.at(currentPoint) = first + static_cast<uint64_t>(plan.settlingTimes.at(currentPoint) / timeBase);
    sweepState = SWEEP_STATE_SETTLING;
    pointWaitStart = std::chrono::steady_clock::now();
    ++pointsSet;
    pointLoop(path, statistics);
    return;
  }
  default:
    QV_THROW(QVException("Unknown event type."));
  }
}

// Closes the loop just measured, then either prepares the next one or ends the sweep. The counter
// is raised first, so a loopCount of 1 finishes after one pass.
void SweeperModuleImpl::stepFinished() {
  ++loopCounter;
  results.finishLoop();
  if (endless || loopCounter < loopCount) {
    pointsDone = 0;
    pointsSet = 0;
    lastAwgEventTimestamp = 0;
    currentPoint = plan.sweepOrder.at(0);
    std::fill(setTimestamps.begin(), setTimestamps.end(), 0);
    std::fill(nextTimestamps.begin(), nextTimestamps.end(), 0);
    std::fill(skipPoints.begin(), skipPoints.end(), 0);
    for (auto& entry : statsMap) {
      entry.second->pointIndex = 0;
    }
    // Without bandwidth control by the sweeper, the stored order and time constant are written
    // again to the subscribed demodulators before the next loop.
    if (bandwidthControl == 0) {
      for (const SweeperDevice& d : deviceList) {
        for (size_t i = 0; i < d.demods.size(); ++i) {
          if (d.demods[i].subscribed) {
            connection().asyncSetInt(d.demodPath(i, "order"), static_cast<int64_t>(d.demods[i].order));
            connection().asyncSetDouble(d.demodPath(i, "timeconstant"), d.demods[i].timeConstant);
          }
        }
      }
    }
    if (awgControl) {
      configureAwgSweep();
    }
    sweepState = SWEEP_STATE_NEXT;
    {
      // changedSince reads these values under the same mutex when it publishes the remaining time.
      std::lock_guard<std::mutex> lock(estimateMutex);
      remainingTimeEstimate = plan.estimatedSweepTime;
      if (!awgControl) {
        remainingTimeScale = 1.0;
        sweepStartTime = lastRemainingTimeUpdate = std::chrono::steady_clock::now();
      }
    }
    results.startLoop();
    if (endless) {
      // Endless sweeps would otherwise grow the history without bound.
      results.trimTo(historyLength);
    }
    return;
  }
  // Stamped before the flag, so a reader that sees the sweep finished also
  // sees the change.
  changeTimestamp = std::max(changeTimestamp.load() + 1, loopEndTimestamp);
  markFinished();
}

void SweeperModuleImpl::markFinished() { setFinished(); }

// Device writes.

void SweeperModuleImpl::syncSetDoubleOnDevices(const std::string& relativePath, double value) {
  for (const SweeperDevice& d : deviceList) {
    const std::string path = "/" + d.serial + "/" + relativePath;
    if (d.setWithEcho) {
      connection().setDouble(path, value);
      connection().echoDevice(d.serial);
      connection().getAsEvent(path);
    } else {
      connection().syncSetDouble(path, value);
    }
  }
}

void SweeperModuleImpl::asyncSetDoubleOnDevices(const std::string& relativePath, double value) {
  for (const SweeperDevice& d : deviceList) {
    connection().asyncSetDouble("/" + d.serial + "/" + relativePath, value);
  }
}

void SweeperModuleImpl::asyncSetIntOnDevices(const std::string& relativePath, int64_t value) {
  for (const SweeperDevice& d : deviceList) {
    connection().asyncSetInt("/" + d.serial + "/" + relativePath, value);
  }
}

// Turns on auto ranging for the inputs that ask for it. The try block sits inside the loop, so a
// failing device loses only its own remaining writes and the next one is still served.
void SweeperModuleImpl::enableAutoRange() {
  for (const SweeperDevice& d : deviceList) {
    if (d.deviceFamily == DEVICE_FAMILY_TARVO) {
      continue;
    }
    try {
      const std::string prefix = "/" + d.serial + "/";
      // At the first point, the start range and the min/max reset are written before auto ranging
      // is switched on.
      if (pointsDone == 0) {
        if (d.deviceFamily == DEVICE_FAMILY_ONDRA) {
          connection().setDouble(prefix + "currins/0/range", 1e-6);
        }
        connection().setInt(prefix + "raw/impedance/minmaxreset", 1);
      }
      if (currentAutoRange) {
        connection().setInt(prefix + "currins/0/autorange", 1);
      }
      if (voltageAutoRange) {
        connection().setInt(prefix + "sigins/0/autorange", 1);
      }
    } catch (const QVException&) {
      // A device without auto ranging keeps its ranges.
    }
  }
}

} // namespace impl
} // namespace vextro
