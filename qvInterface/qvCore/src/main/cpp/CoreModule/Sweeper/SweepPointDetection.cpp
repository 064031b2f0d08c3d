// When a point's value took effect on the devices (frequency feedback, AWG
// trigger index), when every signal has averaged the point, and what a
// point does that never gets there.

#include "CoreModule/Sweeper/SweeperModuleImpl.hpp"

#include "../../CoreTrigger/EventRecords.hpp"
#include "CoreModule/Sweeper/EventStatisticsFactory.hpp"
#include "Logger.hpp"
#include "PathSignalPair.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cmath>

namespace vextro {
namespace impl {

namespace {

using trigger_records::forEachItem;

/// The wave form a signal's points are written in.
uint32_t waveValueType(const EventStatisticsBase& s) {
  // Needed where a point is written without an event of that signal at hand, so the type has to
  // come from the statistics object. Whatever is neither a demodulator nor an impedance signal is
  // written as a timestamped double.
  if (dynamic_cast<const EventStatistics<qvDemodSample>*>(&s) != nullptr) {
    return VT_DEMOD_SAMPLE;
  }
  if (dynamic_cast<const EventStatistics<CoreImpedanceSample>*>(&s) != nullptr) {
    return VT_IMPEDANCE_SAMPLE;
  }
  return VT_DOUBLE_TS;
}

/// Finds the first record whose frequency lies within `tolerance` of
/// `target`, provided the newest one does; its timestamp goes to `found`.
template <class R> bool firstAtFrequency(const QVEvent& event, double target, double tolerance, uint64_t& found) {
  if (event.count == 0) {
    return false;
  }
  R last{};
  // The first pass only finds the newest record. A block that crosses the target and has left it
  // again is no hit.
  forEachItem<R>(event, [&](const R& record) {
    last = record;
    return true;
  });
  if (!SweeperModuleImpl::withinTolerance(target, last.frequency, tolerance)) {
    return false;
  }
  bool hit = false;
  forEachItem<R>(event, [&](const R& record) {
    if (SweeperModuleImpl::withinTolerance(target, record.frequency, tolerance)) {
      found = record.timestamp;
      hit = true;
    }
    // Returning false ends the walk at the earliest match. For a target of 1000 with tolerance 1
    // and the records 900, 999.5 and 1000, the timestamp of the second one is reported.
    return !hit;
  });
  return hit;
}

// Rounds up, so a wait is not cut short: 0.0105 s at a time base of 0.001 s is 10.5 and becomes 11
// ticks. The seconds must not be negative, because the result is unsigned.
uint64_t ticksCeil(double seconds, double timeBase) { return static_cast<uint64_t>(std::ceil(seconds / timeBase)); }

} // namespace

// Looks in the current event for the moment the device reached the expected frequency and stores
// it in frequencyChangeTimestamp. Demodulator and impedance samples show it in their frequency
// field, the grid node itself in its value.
bool SweeperModuleImpl::findFrequencyChange(uint64_t channel, SweeperDevice& device, double expected) {
  switch (event->valueType) {
  case VT_DEMOD_SAMPLE:
  case VT_IMPEDANCE_SAMPLE: {
    const bool demodRecord = event->valueType == VT_DEMOD_SAMPLE;
    // For impedance samples channel is the index of the impedance, which leads to the demodulator
    // it currently uses.
    const uint64_t demodIndex = demodRecord ? channel : device.impedances.at(channel).currentDemod;
    const SweeperDemod& demod = device.demods.at(demodIndex);
    if (!demod.controlled) {
      return false;
    }
    // A demodulator reports the harmonic's frequency, so target and tolerance both scale: at
    // harmonic 2 an expected 1000 is looked for at 2000 with twice the resolution.
    const double harmonic = static_cast<double>(demod.harmonic);
    const double tolerance = harmonic * device.frequencyResolution;
    return demodRecord ? firstAtFrequency<qvDemodSample>(*event, expected * harmonic, tolerance,
                                                         device.frequencyChangeTimestamp)
                       : firstAtFrequency<CoreImpedanceSample>(*event, expected * harmonic, tolerance,
                                                               device.frequencyChangeTimestamp);
  }
  case VT_DOUBLE_TS: {
    if (!boost::algorithm::iequals(std::string(event->path), device.gridPath) || event->count == 0) {
      return false;
    }
    CoreDouble last{};
    forEachItem<CoreDouble>(*event, [&](const CoreDouble& item) {
      last = item;
      return true;
    });
    QV_LOG(debug) << "Frequency value " << event->path << ": " << last.value;
    if (!withinTolerance(expected, last.value, device.frequencyResolution)) {
      return false;
    }
    forEachItem<CoreDouble>(*event, [&](const CoreDouble& item) {
      if (withinTolerance(expected, item.value, device.frequencyResolution)) {
        device.frequencyChangeTimestamp = item.timestamp;
        return false;
      }
      return true;
    });
    QV_LOG(debug) << "Found frequency change on oscillator " << event->path << " " << expected;
    return true;
  }
  default:
    return false;
  }
}

bool SweeperModuleImpl::detectFrequencyChange(uint64_t channel, SweeperDevice& device, double expected) {
  if (!findFrequencyChange(channel, device, expected)) {
    return false;
  }
  // With several devices the point starts when each one that has to follow the frequency has shown
  // it. Until then the flag remembers this device and the state stays as it is.
  if (deviceList.size() > 1) {
    device.frequencyChangeSeen = true;
    for (const SweeperDevice& d : deviceList) {
      if ((d.hasControlledDemod || d.deviceFamily == DEVICE_FAMILY_SIREL) && !d.frequencyChangeSeen) {
        return false;
      }
    }
  }
  // The latest change among the devices counts, so no signal is averaged while another device is
  // still at the old frequency.
  uint64_t settled = 0;
  for (const SweeperDevice& d : deviceList) {
    settled = std::max(settled, d.frequencyChangeTimestamp);
  }
  setTimestamps.at(currentPoint) = settled;
  ++pointsSet;
  // The statistics accept only samples later than this timestamp, which is the change plus the
  // settling time in device ticks.
  nextTimestamps.at(currentPoint) = settled + ticksCeil(plan.settlingTimes.at(currentPoint), device.timeBase);
  sweepState = SWEEP_STATE_SETTLING;
  // Restarts the clock of checkStalledPoint, so settling and averaging get a full allowance of
  // their own.
  pointWaitStart = std::chrono::steady_clock::now();
  return true;
}

// Follows a sweep that is paced by triggers: each rising edge of the masked trigger bits marks the
// start of the next point. It sets the time stamps that pointLoop then averages by, and can mark
// several points in one event.
void SweeperModuleImpl::awgIndexStep(double timeBase) {
  std::vector<std::pair<uint64_t, uint32_t>> words;
  auto collect = [&](const auto& record) {
    words.emplace_back(record.timestamp, record.trigger);
    return true;
  };
  switch (event->valueType) {
  case VT_DEMOD_SAMPLE:
    forEachItem<qvDemodSample>(*event, collect);
    break;
  case VT_IMPEDANCE_SAMPLE:
    forEachItem<CoreImpedanceSample>(*event, collect);
    break;
  case VT_COUNTER_SAMPLE:
    forEachItem<CoreCounterSample>(*event, collect);
    break;
  default:
    return;
  }
  // Several signals can carry the same trigger words. A block whose newest record is not later
  // than the last one handled adds nothing and would count its edges twice.
  if (words.empty() || lastAwgEventTimestamp >= words.back().first) {
    return;
  }
  const uint64_t points = plan.grid.size();
  if (pointsSet >= points) {
    QV_LOG(status) << "Large trigger index " << pointsSet;
  }
  uint64_t base = awgTriggerGrid ? pointsSet : 0;
  for (const auto& [timestamp, word] : words) {
    if ((word & awgTriggerMask) != 0) {
      // In grid mode the upper bits of the word hold a position in the sweep. With 3 points set
      // and a word that says 5, positions 3 and 4 are marked as skipped and pointsSet jumps to 5,
      // so an edge in this word starts position 5.
      if (awgTriggerGrid && (word >> 18) > base) {
        const uint64_t newSet = pointsSet + ((word >> 18) - base);
        // A position beyond the grid ends the walk through this block before anything is marked.
        if (newSet >= points) {
          break;
        }
        for (uint64_t position = pointsSet; position < newSet; ++position) {
          skipPoints.at(plan.sweepOrder.at(position)) = 1;
        }
        pointsSet = newSet;
      }
      // Only the change from clear to set counts. lastTriggerWord outlives the event, so bits that
      // stay set across two events do not start another point.
      if ((lastTriggerWord & awgTriggerMask) == 0 && pointsSet < points) {
        const uint64_t p = plan.sweepOrder.at(pointsSet);
        setTimestamps.at(p) = timestamp;
        nextTimestamps.at(p) = timestamp + ticksCeil(plan.settlingTimes.at(p), timeBase);
        ++pointsSet;
        base = awgTriggerGrid ? pointsSet : 0;
      }
    }
    lastTriggerWord = word;
  }
  lastAwgEventTimestamp = words.back().first;
}

// Takes one signal through the points whose start is known, beginning with its own pointIndex. One
// event can complete several points, which is why it is offered again for each of them.
void SweeperModuleImpl::pointLoop(const std::string& path, EventStatisticsBase& statistics) {
  bool written = false;
  for (uint64_t k = statistics.pointIndex; k < pointsSet; ++k) {
    const uint64_t p = plan.sweepOrder.at(k);
    // A skipped point is passed without being written, and what was collected is dropped.
    if ((skipPoints.at(p) & 1) != 0) {
      statistics.resetPoint();
    } else {
      uint64_t required = averagingSamples;
      // Demodulators have their own sample count per point; an impedance uses that of the
      // demodulator behind it. Other signals share averagingSamples.
      if (event->valueType == VT_DEMOD_SAMPLE) {
        required = deviceList.at(statistics.deviceIndex).demods.at(statistics.channelIndex).samplesPerPoint;
      } else if (event->valueType == VT_IMPEDANCE_SAMPLE) {
        const SweeperDevice& d = deviceList.at(statistics.deviceIndex);
        required = d.demods.at(d.impedances.at(statistics.channelIndex).currentDemod).samplesPerPoint;
      }
      // An incomplete point ends the loop without a reset, so its partial sums stay for the next
      // event.
      if (!statistics.update(*event, nextTimestamps.at(p), required)) {
        break;
      }
      // Has to come before resetPoint, which clears the sums it writes.
      writeSignalPoint(path, p, statistics, event->valueType);
      statistics.resetPoint();
      written = true;
    }
    statistics.pointIndex = k + 1;
  }
  if (written) {
    advancePoints(path, statistics);
  }
}

// A point of the sweep is done when the slowest signal has it: with signals at 4, 3 and 5 points,
// minDone is 3. When that number grows, the progress is published and the sweep steps on.
void SweeperModuleImpl::advancePoints(const std::string& path, EventStatisticsBase& statistics) {
  uint64_t minDone = pointsSet;
  for (const auto& entry : statsMap) {
    const EventStatisticsBase& s = *entry.second;
    const SweeperDevice& d = deviceList.at(s.deviceIndex);
    // Signals that can never complete a point do not hold the sweep back.
    if (!s.accumulates()) {
      continue;
    }
    // A demodulator that is not subscribed, or whose index the device does not have, delivers
    // nothing that could move its pointIndex.
    if (dynamic_cast<const EventStatistics<qvDemodSample>*>(&s) != nullptr &&
        (s.channelIndex >= d.demods.size() || !d.demods[s.channelIndex].subscribed)) {
      continue;
    }
    minDone = std::min(minDone, s.pointIndex);
  }
  if (minDone <= pointsDone) {
    return;
  }
  // Must run before pointsDone is raised, since it deducts the points from pointsDone up to
  // minDone.
  publishRemainingTime(minDone);
  changeTimestamp = nextTimestamps.at(plan.sweepOrder.at(minDone - 1));
  results.stampLastTimestamp(path, changeTimestamp);
  pointsDone = minDone;
  sweepState = SWEEP_STATE_NEXT;
  stepNext(deviceList.at(statistics.deviceIndex), &statistics);
}

void SweeperModuleImpl::publishRemainingTime(uint64_t minDone) {
  double published = 0.0;
  {
    std::lock_guard<std::mutex> lock(estimateMutex);
    for (uint64_t k = pointsDone; k < minDone; ++k) {
      const uint64_t p = plan.sweepOrder.at(k);
      remainingTimeEstimate -=
          plan.settlingTimes.at(p) + plan.averagingTimeConstants.at(p) * averagingTc + plan.pointOverhead;
    }
    remainingTimeEstimate = std::max(remainingTimeEstimate, 0.0);
    // A triggered sweep publishes the plain estimate; the correction by elapsed time applies to
    // the other sweeps.
    if (awgControl) {
      published = remainingTimeEstimate;
    } else {
      const auto now = std::chrono::steady_clock::now();
      lastRemainingTimeUpdate = now;
      const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - sweepStartTime).count();
      const double consumed = plan.estimatedSweepTime - remainingTimeEstimate;
      // The scale compares real with planned time once both exceed ten seconds, because short
      // spans would make it jump. If 30 s passed for 20 s of plan, it is 1.5, and 40 s left are
      // published as 60 s.
      if (elapsed > 10 && consumed > 10.0) {
        remainingTimeScale = static_cast<double>(elapsed) / consumed;
      }
      changedSinceCalls = 0;
      published = remainingTimeEstimate * remainingTimeScale;
    }
  }
  // The lock is released by now, so whatever setting the parameter sets off does not run under
  // estimateMutex.
  remainingTimeParam->warnIfDeprecated();
  remainingTimeParam->set(published);
}

// The newest time seen is where checkStalledPoint lets a point begin if the frequency never shows
// up.
void SweeperModuleImpl::noteNewestTimestamp() {
  auto note = [this](const auto& record) {
    newestSampleTimestamp = std::max<uint64_t>(newestSampleTimestamp, record.timestamp);
    return true;
  };
  if (event->valueType == VT_DEMOD_SAMPLE) {
    forEachItem<qvDemodSample>(*event, note);
  } else if (event->valueType == VT_IMPEDANCE_SAMPLE) {
    forEachItem<CoreImpedanceSample>(*event, note);
  }
}

// Keeps a sweep from waiting forever. A point whose frequency is not seen is started anyway, and
// one that lacks samples is written with those it has.
void SweeperModuleImpl::checkStalledPoint() {
  if (sweepState != SWEEP_STATE_FEEDBACK && sweepState != SWEEP_STATE_SETTLING) {
    return;
  }
  // While waiting for feedback the open point is the one just set; while settling it is the first
  // one that is not done by all signals.
  const uint64_t p = sweepState == SWEEP_STATE_FEEDBACK ? currentPoint : plan.sweepOrder.at(pointsDone);
  // With 0.1 s of settling, 0.2 s of averaging and 100 samples at a rate of 1000, expected is 0.4
  // s, so the point gets 4 s on top of stallAllowance.
  const double expected = plan.settlingTimes.at(p) +
                          std::max(averagingTime, plan.averagingTimeConstants.at(p) * averagingTc) +
                          static_cast<double>(averagingSamples) / planInputs.minDemodRate;
  const auto allowance = stallAllowance + std::chrono::duration<double>(10.0 * expected);
  if (std::chrono::steady_clock::now() - pointWaitStart < allowance) {
    return;
  }
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - pointWaitStart).count();
  if (sweepState == SWEEP_STATE_FEEDBACK) {
    QV_LOG(warning) << "Sweeper: the devices did not show the frequency " << feedbackValue << " within " << waited
                    << " s; the point is measured from the newest samples on.";
    const SweeperDevice& d = deviceList.front();
    // Does what detectFrequencyChange does on a hit, with the newest sample time in place of the
    // time of the change.
    setTimestamps.at(currentPoint) = newestSampleTimestamp;
    ++pointsSet;
    nextTimestamps.at(currentPoint) =
        newestSampleTimestamp + ticksCeil(plan.settlingTimes.at(currentPoint), d.timeBase);
    sweepState = SWEEP_STATE_SETTLING;
    pointWaitStart = std::chrono::steady_clock::now();
    return;
  }
  // The signals still short of point p get it written with what they have.
  const uint64_t position = pointsDone;
  for (auto& [path, statistics] : statsMap) {
    if (!statistics->accumulates() || statistics->pointIndex > position) {
      continue;
    }
    QV_LOG(warning) << "Sweeper: " << path << " did not complete the point at " << plan.grid.at(p) << " within "
                    << waited << " s; it is written with the samples it has.";
    // A skipped point is not written, but the signal still moves past it below.
    if ((skipPoints.at(p) & 1) == 0) {
      writeSignalPoint(path, p, *statistics, waveValueType(*statistics));
    }
    statistics->resetPoint();
    statistics->pointIndex = position + 1;
  }
  pointWaitStart = std::chrono::steady_clock::now();
  // The minimum is taken over the signals together, so any entry can start the step; its path and
  // device are merely the ones passed on.
  if (!statsMap.empty()) {
    advancePoints(statsMap.begin()->first, *statsMap.begin()->second);
  }
}

// Decides whether an event's path becomes a signal of the sweep. It returns true with entry set to
// its statistics, and false with entry untouched for paths that are ignored or only watched.
bool SweeperModuleImpl::updateStatsList(const std::string& path, StatsIter_t& entry) {
  if (boost::algorithm::icontains(path, "raw")) {
    return false;
  }
  if (boost::algorithm::iends_with(path, "order")) {
    bool read = false;
    double order = 0.0;
    trigger_records::forEachRecord<long>(*event, 0, [&](uint64_t, double value) {
      order = value;
      read = true;
      return true;
    });
    // In this mode the plan was made for effectiveOrder, so its settling times no longer hold once
    // a device reports another order, and the sweep state is reset.
    if (read && fastMode && bandwidthControl != 0 && order != static_cast<double>(effectiveOrder)) {
      QV_LOG(status) << "Detected a demodulator filter order change during the sweep.";
      resetStateIfRunning();
    }
    return false;
  }
  if (boost::algorithm::iends_with(path, gridNode)) {
    if (fastMode && sincOn) {
      // The last value in the event wins, since each record overwrites the one before.
      trigger_records::forEachRecord<double>(*event, 0, [&](uint64_t, double value) {
        feedbackValue = value;
        return true;
      });
    }
    return false;
  }
  uint64_t deviceIndex = 0;
  uint64_t channelIndex = 0;
  if (event->valueType == VT_DEMOD_SAMPLE || event->valueType == VT_IMPEDANCE_SAMPLE) {
    const std::string serial = extractDeviceFromPath(path);
    const auto device = std::find_if(deviceList.begin(), deviceList.end(), [&](const SweeperDevice& d) {
      return boost::algorithm::iequals(d.serial, serial);
    });
    // An unknown device falls back to index 0, as does a path without a channel number.
    deviceIndex = device == deviceList.end() ? 0 : static_cast<uint64_t>(device - deviceList.begin());
    std::vector<std::string> parts;
    boost::split(parts, path, boost::is_any_of("/"), boost::token_compress_on);
    // The leading slash yields an empty first part: /dev/demods/2/sample splits into an empty
    // string, dev, demods, 2 and sample, so the channel is part 3.
    if (parts.size() >= 4) {
      try {
        channelIndex = boost::lexical_cast<uint64_t>(parts[3]);
      } catch (const boost::bad_lexical_cast&) {
        channelIndex = 0;
      }
    }
  }
  // emplace keeps an existing entry for the path, so its sums and pointIndex survive. The new
  // object is built in either case, and an unknown value type throws here.
  entry = statsMap
              .emplace(path, makeEventStatistics(event->valueType, connection().apiLevel(), deviceIndex,
                                                 channelIndex, phaseUnwrap))
              .first;
  return true;
}

} // namespace impl
} // namespace vextro
