// Sweep preparation (execute and restarts): checks the settings, takes
// stock of the devices' channels, chooses fast or slow mode, has the filters
// configured and the points planned, inspects impedance ranges, and leaves
// the run step before the first point.

#include "CoreModule/Sweeper/SweeperModuleImpl.hpp"

#include "CoreModule/ModuleDevice.hpp"
#include "CoreModule/Sweeper/SweepGridStep.hpp"
#include "Logger.hpp"
#include "PlaceholderMap.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vextro {
namespace impl {

namespace {

/// Resizes `channels` to `count`: kept records take `reset`, new ones
/// their initial values; the subscribed flags stay.
template <class Channel, class Reset> void resizeChannels(std::vector<Channel>& channels, size_t count, Reset reset) {
  // Must be taken before the resize; afterwards size() equals count, and new records would pass
  // for kept ones.
  const size_t kept = std::min(channels.size(), count);
  channels.resize(count);
  for (size_t i = 0; i < kept; ++i) {
    reset(channels[i]);
  }
}

PlaceholderMap devicePlaceholders(const SweeperDevice& device) { return PlaceholderMap("device", device.serial); }

} // namespace

// Bad settings throw before any channel is listed or node written. The order of the later steps
// matters: inventoryChannels sizes the lists that the other steps index, findControlledChannels
// settles fastMode, which the boxcar and sinc inspections read, and resetRunState needs the
// finished plan. prepareDevices in turn needs the currentPoint that resetRunState picks.
void SweeperModuleImpl::resetState() {
  QV_LOG(debug) << "Sweep execute, averaging " << averagingSamples << " samples " << averagingTime << " s or "
                << averagingTc << " x tc, settling " << settlingTime << "s or " << settlingTc << " x tc ("
                << settlingInaccuracy << ")";
  if (deviceParam->value().empty()) {
    QV_THROW(QVAPIException(
        "Device has not been set. The parameter 'device' must be set to a device ID in order for the sweeper "
        "module to work."));
  }
  if (start >= stop) {
    QV_THROW(QVAPIException("Sweep start value must be smaller than the stop value."));
  }
  // planGrid divides by sampleCount - 1, and the bandwidth choice reads grid[1], so the plan
  // cannot be computed from fewer than two points.
  if (sampleCount < 2) {
    QV_THROW(QVAPIException("At least two samples must be recorded in a sweep."));
  }
  if (settlingTime < 0) {
    QV_THROW(QVAPIException("Sweep settling time must be equal or larger zero."));
  }
  inventoryChannels();
  subscribeGridNodes();
  findControlledChannels();
  configureDemodulatorFilters();

  SweepPlanInputs inputs = planInputs;
  inspectBoxcars(inputs);
  inspectSincPeriods(inputs);
  // The first device's family decides how time constants are rounded for the whole sweep, even
  // with several devices.
  inputs.timeConstantFamily = deviceList.empty() ? DEVICE_FAMILY_PELLAS
                                                 : static_cast<DeviceFamily_enum>(deviceList.front().deviceFamily);
  planInputs = inputs;
  planSweepPoints(inputs);
  pointCount = plan.grid.size();

  inspectImpedanceRanges();
  readFrequencyLimits();
  QV_LOG(debug) << "Used settlingTimeFactor " << inputs.settlingFactor;

  resetRunState();
  prepareDevices();
  results.startSweep(historyLength);
  refillStatsFromEvents();
  if (awgControl) {
    configureAwgSweep();
  }
  // The lock covers the estimate and the clock values together. With awgControl the scale and the
  // start times are left as they are; otherwise the sweep's clock starts here, after the device
  // setup, so that setup does not count as sweep time.
  std::lock_guard<std::mutex> lock(estimateMutex);
  remainingTimeEstimate = plan.estimatedSweepTime;
  if (!awgControl) {
    remainingTimeScale = 1.0;
    sweepStartTime = lastRemainingTimeUpdate = std::chrono::steady_clock::now();
  }
}

// Matches the channel lists to what each device reports now. Demodulator and impedance records are
// rebuilt from scratch except for their subscribed flag, so controlled or usedByImpedance flags of
// an earlier sweep cannot leak into findControlledChannels, which only adds to some of them.
// Boxcars lose just their enabled flag.
void SweeperModuleImpl::inventoryChannels() {
  for (SweeperDevice& d : deviceList) {
    resizeChannels(d.demods, listDemodChannels(connection(), d.serial).size(), [](SweeperDemod& demod) {
      const bool subscribed = demod.subscribed;
      demod = SweeperDemod();
      demod.subscribed = subscribed;
    });
    resizeChannels(d.impedances, listImpedanceChannels(connection(), d.serial).size(), [](SweeperImpedance& imp) {
      const bool subscribed = imp.subscribed;
      imp = SweeperImpedance();
      imp.subscribed = subscribed;
    });
    resizeChannels(d.boxcars, listBoxcarChannels(connection(), d.serial).size(),
                   [](SweeperBoxcar& boxcar) { boxcar.enabled = false; });
  }
}

void SweeperModuleImpl::subscribeGridNodes() {
  for (SweeperDevice& d : deviceList) {
    // A device gets its grid node subscribed if it is a Sirel sweeping a frequency, or if
    // sincFilter is on, whatever the family. Others are skipped. An empty grid node ends the whole
    // loop, as gridNode is the same for all devices.
    if (gridIsFrequency && d.deviceFamily == DEVICE_FAMILY_SIREL) {
      QV_LOG(status) << "Device is a Sirel.";
    } else if (!sincFilter) {
      continue;
    }
    if (gridNode.empty()) {
      QV_LOG(warning) << "Tried to subscribe to an empty grid node.";
      return;
    }
    d.gridPath = "/" + d.serial + "/" + gridNode;
    handleSubscribe(d.gridPath, true);
  }
}

// Decides whether the sweep can run in fast mode, and which demodulators and impedances follow the
// swept oscillator. fastMode begins as a guess from the grid node's path, is used as such while
// the channels are read, and is withdrawn at the end if no device has a controlled demodulator.
// Code that needs the final value has to run after this method.
void SweeperModuleImpl::findControlledChannels() {
  fastMode = isFrequencyGridNode(gridNode);
  for (SweeperDevice& d : deviceList) {
    d.hasControlledDemod = false;
    if (fastMode) {
      std::vector<std::string> parts;
      boost::split(parts, gridNode, boost::is_any_of("/"));
      try {
        if (parts.size() < 3) {
          // Thrown by hand so that a path with too few parts ends in the same warning as an index
          // that is not a number. The path is relative to the device: "oscs/0/freq" splits into
          // three parts, and parts[1] is the index 0.
          throw boost::bad_lexical_cast();
        }
        sweptOscillator = boost::lexical_cast<uint64_t>(parts[1]);
        QV_LOG(debug) << "Oscillator index " << sweptOscillator << " for path " << gridNode;
      } catch (const boost::bad_lexical_cast&) {
        QV_LOG(warning) << "Oscillator index not found for path " << gridNode;
      }
    }
    PlaceholderMap map = devicePlaceholders(d);
    try {
      for (size_t i = 0; i < d.demods.size(); ++i) {
        map.set("demod", i);
        SweeperDemod& demod = d.demods[i];
        demod.oscillator = static_cast<uint64_t>(connection().getInt(map.replace("/$device$/demods/$demod$/oscselect")));
        demod.controlled = fastMode && demod.oscillator == sweptOscillator;
        d.hasControlledDemod = d.hasControlledDemod || (demod.controlled && demod.subscribed);
      }
    } catch (const QVAPIException&) {
      static const uint64_t tarvoTable[] = {0, 0, 0, 1, 1, 1, 0, 1};
      static const uint64_t otherTable[] = {0, 0, 0, 0, 1, 1, 1, 1};
      if (d.deviceFamily != DEVICE_FAMILY_TARVO) {
        QV_LOG(error) << "All newer devices should have a valid oscselect node for the demodulators.";
      }
      // Reached when an oscselect node cannot be read. The loop starts again at demodulator 0, so
      // values read before the failure are replaced by the table as well.
      const uint64_t* table = d.deviceFamily == DEVICE_FAMILY_TARVO ? tarvoTable : otherTable;
      for (size_t i = 0; i < d.demods.size(); ++i) {
        SweeperDemod& demod = d.demods[i];
        // Demodulators beyond the table follow no oscillator of the sweep.
        demod.oscillator = i < 8 ? table[i] : sweptOscillator + 1;
        demod.controlled = fastMode && demod.oscillator == sweptOscillator;
        d.hasControlledDemod = d.hasControlledDemod || (demod.controlled && demod.subscribed);
      }
    }
    twoTerminal = false;
    try {
      for (size_t i = 0; i < d.impedances.size(); ++i) {
        map.set("imp", i);
        SweeperImpedance& imp = d.impedances[i];
        imp.enabled = connection().getInt(map.replace("/$device$/imps/$imp$/enable")) == 1;
        if (!imp.subscribed) {
          continue;
        }
        const auto oscillator = static_cast<uint64_t>(connection().getInt(map.replace("/$device$/imps/$imp$/demod/oscselect")));
        const int64_t voltage = connection().getInt(map.replace("/$device$/imps/$imp$/voltage/demodselect"));
        const int64_t current = connection().getInt(map.replace("/$device$/imps/$imp$/current/demodselect"));
        const int64_t mode = connection().getInt(map.replace("/$device$/imps/$imp$/mode"));
        twoTerminal = twoTerminal || mode == 1;
        auto useDemod = [&](int64_t index) {
          // The index comes straight from a device node, so it is checked for both negative and
          // too large values before it is used on the demodulator list.
          if (index < 0 || static_cast<size_t>(index) >= d.demods.size()) {
            return false;
          }
          SweeperDemod& demod = d.demods[static_cast<size_t>(index)];
          const bool controlled = fastMode && demod.oscillator == oscillator;
          demod.controlled = demod.controlled || controlled;
          demod.usedByImpedance = true;
          d.hasControlledDemod = true;
          return controlled;
        };
        // useDemod also marks the demodulator as used by an impedance. The voltage demodulator is
        // therefore marked only in mode 0, where the && lets the call happen. The current one is
        // called in a statement of its own, so it is marked even when the voltage side turned out
        // not to be controlled.
        const bool voltageControlled = mode == 0 && useDemod(voltage);
        const bool currentControlled = useDemod(current);
        imp.controlled = fastMode && (mode != 0 || voltageControlled) && currentControlled;
        imp.demodRate = connection().getDouble(map.replace("/$device$/imps/$imp$/demod/rate"));
        // A negative index becomes 0, as the cast to unsigned would otherwise turn it into a huge
        // one.
        imp.currentDemod = static_cast<uint64_t>(std::max<int64_t>(current, 0));
      }
    } catch (const QVAPIException&) {
      QV_LOG(warning) << "Cannot access impedance registers.";
    }
  }
  if (!fastMode) {
    QV_LOG(status) << "Sweeper will run in slower synchronous set mode "
                   << "as sweep parameter is not a oscillator frequency.";
  } else if (std::none_of(deviceList.begin(), deviceList.end(),
                          [](const SweeperDevice& d) { return d.hasControlledDemod; })) {
    // One device with a controlled demodulator is enough to keep fast mode for the whole sweep; it
    // is dropped only if none has one.
    fastMode = false;
    QV_LOG(warning) << "Sweeper will run in slower synchronous set mode. "
                    << "Enable controlled demodulators to get fast mode.";
  }
}

// Collects the waiting time that subscribed boxcars need. Those on the swept oscillator only leave
// their period count, because their wait depends on the frequency of each point and is worked out
// in computeSweepPlan. The others have a fixed frequency and give a fixed wait.
void SweeperModuleImpl::inspectBoxcars(SweepPlanInputs& inputs) {
  inputs.boxcarSettlingTime = 0.0;
  inputs.boxcarControlled = false;
  try {
    for (SweeperDevice& d : deviceList) {
      PlaceholderMap map = devicePlaceholders(d);
      for (size_t i = 0; i < d.boxcars.size(); ++i) {
        SweeperBoxcar& boxcar = d.boxcars[i];
        if (!boxcar.subscribed) {
          continue;
        }
        map.set("boxcar", i);
        boxcar.enabled = connection().getInt(map.replace("/$device$/boxcars/$boxcar$/enable")) == 1;
        const int64_t periods = connection().getInt(map.replace("/$device$/boxcars/$boxcar$/periods"));
        const int64_t oscillator = connection().getInt(map.replace("/$device$/boxcars/$boxcar$/oscselect"));
        map.set("osc", oscillator);
        const double frequency = connection().getDouble(map.replace("/$device$/oscs/$osc$/freq"));
        if (fastMode && static_cast<uint64_t>(oscillator) == sweptOscillator) {
          inputs.boxcarControlled = true;
          inputs.controlledBoxcarPeriods = static_cast<uint64_t>(periods);
        } else if (frequency > 0) {
          // Two full averaging windows, keeping the longest over all boxcars: 100 periods at 1000
          // Hz need 2 * 100 / 1000 = 0.2 s. An oscillator at 0 Hz is passed over, since it would
          // divide by zero.
          inputs.boxcarSettlingTime = std::max(inputs.boxcarSettlingTime, 2.0 * static_cast<double>(periods) / frequency);
        }
        if (!boxcar.enabled) {
          QV_LOG(warning) << "Boxcar " << i << " is subscribed but not enabled.";
        }
      }
    }
  } catch (const QVAPIException&) {
    QV_LOG(warning) << "Cannot access boxcar registers.";
  }
}

// Finds the longest sinc period among the subscribed demodulators that use the sinc filter. In
// fast mode it stays 0, and computeSweepPlan uses each point's own period where sinc is on.
void SweeperModuleImpl::inspectSincPeriods(SweepPlanInputs& inputs) {
  inputs.sincPeriod = 0.0;
  if (fastMode) {
    return;
  }
  for (SweeperDevice& d : deviceList) {
    PlaceholderMap map = devicePlaceholders(d);
    for (size_t i = 0; i < d.demods.size(); ++i) {
      if (!d.demods[i].subscribed || !d.demods[i].sinc) {
        continue;
      }
      map.set("demod", i);
      const int64_t oscillator = connection().getInt(map.replace("/$device$/demods/$demod$/oscselect"));
      const int64_t harmonic = connection().getInt(map.replace("/$device$/demods/$demod$/harmonic"));
      map.set("osc", oscillator);
      const double frequency = connection().getDouble(map.replace("/$device$/oscs/$osc$/freq"));
      if (frequency > 0) {
        // One period of the demodulated frequency: harmonic 2 of a 50 Hz oscillator gives 1 / (2 *
        // 50) = 0.01 s.
        inputs.sincPeriod = std::max(inputs.sincPeriod, 1.0 / (static_cast<double>(harmonic) * frequency));
      }
    }
  }
}

void SweeperModuleImpl::inspectImpedanceRanges() {
  rangeStepTrigger = false;
  // These two flags start true and are and-ed, so a single impedance with an input select above 7
  // clears them for all devices, and they stay true if no impedance is both enabled and
  // subscribed. inputAutoRange and rangeStepTrigger work the other way round, where one impedance
  // is enough: any non-zero auto mode sets the first, only mode 1 the second.
  currentAutoRange = true;
  voltageAutoRange = true;
  inputAutoRange = false;
  try {
    for (SweeperDevice& d : deviceList) {
      PlaceholderMap map = devicePlaceholders(d);
      for (size_t i = 0; i < d.impedances.size(); ++i) {
        if (!d.impedances[i].enabled || !d.impedances[i].subscribed) {
          continue;
        }
        map.set("imp", i);
        const int64_t autoRange = connection().getInt(map.replace("/$device$/imps/$imp$/auto/inputrange"));
        const int64_t currentInput = connection().getInt(map.replace("/$device$/imps/$imp$/current/inputselect"));
        const int64_t voltageInput = connection().getInt(map.replace("/$device$/imps/$imp$/voltage/inputselect"));
        rangeStepTrigger = rangeStepTrigger || autoRange == 1;
        inputAutoRange = inputAutoRange || autoRange != 0;
        currentAutoRange = currentAutoRange && currentInput <= 7;
        voltageAutoRange = voltageAutoRange && voltageInput <= 7;
      }
      if (fastMode && rangeStepTrigger) {
        QV_LOG(status) << "Found impedance in auto range mode. Will set invalidation time to " << 0.08 << "s.";
        for (const char* path :
             {"/$device$/raw/sigins/0/rangestep/invalidatetime", "/$device$/raw/currins/0/rangestep/invalidatetime",
              "/$device$/raw/sigins/0/rangestep/minacquisitiontime",
              "/$device$/raw/currins/0/rangestep/minacquisitiontime"}) {
          connection().setDouble(map.replace(path), 0.08);
        }
      }
    }
  } catch (const QVAPIException&) {
    QV_LOG(warning) << "Cannot access impedance registers.";
  }
}

// Fills rangeSteps with eight pairs of range and frequency limit, read from the first device only.
// It relies on inputAutoRange from inspectImpedanceRanges and on twoTerminal from
// findControlledChannels, so both must have run. Without an auto range the old contents stay.
void SweeperModuleImpl::readFrequencyLimits() {
  if (!inputAutoRange || deviceList.empty()) {
    return;
  }
  rangeSteps.clear();
  PlaceholderMap map = devicePlaceholders(deviceList.front());
  map.set("terminals", twoTerminal ? "freqlimit2T" : "freqlimit4T");
  try {
    for (int index = 0; index < 8; ++index) {
      map.set("index", index);
      const double limit = connection().getDouble(map.replace("/$device$/system/impedance/$terminals$/$index$/freq"));
      const double range = connection().getDouble(map.replace("/$device$/system/impedance/$terminals$/$index$/range"));
      rangeSteps.emplace_back(range, limit);
    }
  } catch (const QVAPIException&) {
    QV_LOG(warning) << "Cannot access frequency limit registers. Use Fallback values.";
    // The read may have failed halfway, so what was collected is replaced as a whole. The list
    // keeps its eight entries: the fallback fills the first four (two-terminal) or three, and the
    // rest stay at zero.
    rangeSteps.assign(8, {0.0, 0.0});
    const std::vector<std::pair<double, double>> fallback =
        twoTerminal ? std::vector<std::pair<double, double>>{{0.01, 1e7}, {0.001, 1e6}, {1e-4, 5e4}, {1e-5, 1000}}
                    : std::vector<std::pair<double, double>>{{0.01, 1e7}, {0.001, 1e6}, {1e-5, 1000}};
    std::copy(fallback.begin(), fallback.end(), rangeSteps.begin());
    QV_LOG(status) << "Sweeper: wrote standard frequency limits.";
  }
}

void SweeperModuleImpl::resetRunState() {
  setTimestamps.assign(plan.grid.size(), 0);
  nextTimestamps.assign(plan.grid.size(), 0);
  skipPoints.assign(plan.grid.size(), 0);
  loopCounter = 0;
  sweepState = SWEEP_STATE_NEXT;
  pointsDone = 0;
  pointsSet = 0;
  // NaN compares unequal to every number, itself included, so no time constant can match it before
  // a real one is stored.
  lastTimeConstant = std::numeric_limits<double>::quiet_NaN();
  lastTriggerWord = 0;
  lastAwgEventTimestamp = 0;
  // An index into the grid, not a position in the order: with scan mode 1 and 5 points the sweep
  // begins at index 3. at() throws if the plan has no points.
  currentPoint = plan.sweepOrder.at(0);
  loopEndTimestamp = 0;
}

// In fast mode this holds back the impedances' auto ranging and then makes sure that each device's
// oscillator is not already within frequencyResolution of the first point. In the slower mode only
// echoDevices runs.
void SweeperModuleImpl::prepareDevices() {
  if (fastMode) {
    for (SweeperDevice& d : deviceList) {
      if (!d.impedances.empty()) {
        suppressImpedanceAutoRange(d, 0);
      }
    }
    for (SweeperDevice& d : deviceList) {
      const std::string path = "/" + d.serial + "/" + gridNode;
      lastGridValue = connection().getDouble(path);
      if (std::abs(plan.grid[currentPoint] - lastGridValue) < d.frequencyResolution) {
        // The first point must change the frequency, or no sample would show it.
        connection().setDouble(path, stepBeside(plan.grid[currentPoint]));
      }
    }
  }
  echoDevices();
}

// Rebuilds the statistics map for the slower mode from events that are already arriving; fast mode
// leaves it empty. At most ten events are taken, and the first empty one ends the loop early, so a
// quiet connection does not hold up the start.
void SweeperModuleImpl::refillStatsFromEvents() {
  statsMap.clear();
  if (fastMode) {
    return;
  }
  for (int i = 0; i < 10; ++i) {
    connection().pollEventRaw(*event, 500);
    if (event->valueType == VT_NONE || event->count == 0) {
      return;
    }
    const std::string path = boost::algorithm::to_lower_copy(std::string(event->path));
    StatsIter_t entry;
    // Keys are lower-case paths, and a path is entered only once however many of its events
    // arrive.
    if (statsMap.find(path) == statsMap.end()) {
      updateStatsList(path, entry);
    }
  }
}

void SweeperModuleImpl::suppressImpedanceAutoRange(SweeperDevice& device, uint64_t timestamp) {
  PlaceholderMap map = devicePlaceholders(device);
  for (size_t i = 0; i < device.impedances.size(); ++i) {
    if (device.impedances[i].enabled) {
      map.set("imp", i);
      connection().asyncSetInt(map.replace("/$device$/imps/$imp$/auto/suppress"), 1);
    }
  }
  // Notes when the suppression is due for renewal, in device ticks: with a timeBase of 1e-6, 10 /
  // 1e-6 puts it 10,000,000 ticks after the timestamp.
  device.suppressRefreshTimestamp = timestamp + static_cast<uint64_t>(10.0 / device.timeBase);
}

// The slashes around the serial are added here, so relativePath must not start with one.
// setIntOnDevices expects the same.
void SweeperModuleImpl::setDoubleOnDevices(const std::string& relativePath, double value) {
  for (const SweeperDevice& d : deviceList) {
    connection().setDouble("/" + d.serial + "/" + relativePath, value);
  }
}

void SweeperModuleImpl::setIntOnDevices(const std::string& relativePath, int64_t value) {
  for (const SweeperDevice& d : deviceList) {
    connection().setInt("/" + d.serial + "/" + relativePath, value);
  }
}

void SweeperModuleImpl::configureAwgSweep() {
  try {
    // The sweep is switched off while its settings change and switched on again as the last step,
    // once they are all written.
    setIntOnDevices("raw/awgs/0/sweeps/0/enable", 0);
    setDoubleOnDevices("raw/awgs/0/sweeps/0/duration", 100.0);
    setIntOnDevices("raw/awgs/0/sweeps/0/mode", awgTriggerGrid ? 0 : 1);
    if (awgTriggerGrid) {
      setIntOnDevices("raw/awgs/0/sweeps/0/count", static_cast<int64_t>(sampleCount));
    } else {
      // Without the trigger grid the unit makes one step at a time, and each device needs the full
      // path of its own grid node, serial included.
      setIntOnDevices("raw/awgs/0/sweeps/0/count", 1);
      for (const SweeperDevice& d : deviceList) {
        connection().setString("/" + d.serial + "/raw/awgs/0/sweeps/0/node", "/" + d.serial + "/" + gridNode);
      }
    }
    setIntOnDevices("raw/awgs/0/sweeps/0/enable", 1);
  } catch (const QVException&) {
    // A failure here is only logged; resetState carries on with the sweep.
    QV_LOG(warning) << "Could not restart AWG. Is the AWG available on the specified device?";
  }
}

double SweeperModuleImpl::stepBeside(double value) const {
  // The qualified name is needed: a plain stepBeside would find this one-argument member and hide
  // the free function. The upper limit applies only when the grid is a frequency.
  return vextro::stepBeside(value, stop - start,
                            gridIsFrequency ? maxFrequency : std::numeric_limits<double>::infinity());
}

} // namespace impl
} // namespace vextro
