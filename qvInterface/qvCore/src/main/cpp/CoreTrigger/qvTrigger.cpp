/*
 * Holds what the trigger kinds share: the wait before the first trigger, the automatic level
 * search, the holdoff and the queueing. A crossing goes through accept(), which records its time
 * in lastTriggerTimestamp, and queueTrigger() then queues that time, so the order matters. The
 * level search takes two steps, measureLevel() gathering and applyFoundLevel() writing the result
 * to the settings.
 */
#include "CoreTrigger/qvTrigger.hpp"

#include "NumericConversion.hpp"

#include <algorithm>

namespace vextro {

namespace {

// Seconds as device ticks, truncated toward zero; wraps like the tick arithmetic it joins.
uint64_t ticks(double seconds, double timeBase) {
  return static_cast<uint64_t>(truncateToInteger(seconds / timeBase));
}

} // namespace

qvTrigger::qvTrigger(double timeBase, TriggerSettings& settings) : timeBase(timeBase), settings(settings) {}

qvTrigger::~qvTrigger() = default;

void qvTrigger::evaluate(const QVEvent&, TriggerQueue&, uint64_t, uint64_t) {}

// Both conditions must hold: with a holdoffCount of 2, two candidates are skipped and the third
// passes only if the time has elapsed too.
bool qvTrigger::holdoffExpired(uint64_t timestamp) const {
  // Negative settings compare as huge unsigned numbers, so they never expire.
  return skippedCount >= static_cast<uint64_t>(settings.holdoffCount) &&
         timestamp - lastTriggerTimestamp > ticks(settings.holdoffTime, timeBase);
}

// With a delay of -2 and a timeBase of 0.5, records up to 4 ticks after the first one wait. Once
// over, the wait does not return while preTriggerPending stays false.
bool qvTrigger::waitingForPreTrigger(uint64_t timestamp) {
  if (!preTriggerPending) {
    return false;
  }
  if (firstEvaluation) {
    firstEvaluation = false;
    if (settings.delay < 0.0) {
      preTriggerEnd = timestamp + ticks(-settings.delay, timeBase);
      return true;
    }
    preTriggerPending = false;
    return false;
  }
  // The signed difference keeps the comparison right when the tick counter wraps.
  if (static_cast<int64_t>(timestamp - preTriggerEnd) > 0) {
    preTriggerPending = false;
    return false;
  }
  return true;
}

void qvTrigger::measureLevel(uint64_t timestamp, double value) {
  if (levelSampleCount == 0) {
    levelMin = value;
    levelMax = value;
    levelStart = timestamp;
    levelDuration = ticks(0.1, timeBase);
    levelSampleCount = 1;
    return;
  }
  levelMax = std::max(levelMax, value);
  levelMin = std::min(levelMin, value);
  if (timestamp - levelStart > levelDuration) {
    const bool oneEdge = settings.edge == TRIGGER_EDGE_RISING || settings.edge == TRIGGER_EDGE_FALLING;
    // Values from 1 to 3 give level 2 and a hysteresis of 0.2 for one edge, or 0.4 otherwise.
    foundHysteresis = (levelMax - levelMin) * (oneEdge ? 0.1 : 0.2);
    // The tracking kinds decide relative to their baseline.
    const bool tracking =
        settings.type == TRIGGER_TYPE_TRACKING_EDGE || settings.type == TRIGGER_TYPE_TRACKING_PULSE;
    foundLevel = tracking ? 0.0 : (levelMax + levelMin) * 0.5;
    levelFound = true;
  }
  ++levelSampleCount;
}

void qvTrigger::applyFoundLevel() {
  levelFound = false;
  levelSampleCount = 0;
  settings.level = foundLevel;
  settings.hysteresis = foundHysteresis;
  // Must follow the new hysteresis, from which the thresholds are computed.
  settings.updateThresholds();
  settings.findLevel = false;
}

// The first trigger ignores the holdoff; rejected ones count towards it.
bool qvTrigger::accept(uint64_t recordTimestamp, uint64_t triggerTimestamp) {
  if (triggeredBefore && !holdoffExpired(recordTimestamp)) {
    ++skippedCount;
    return false;
  }
  triggeredBefore = true;
  skippedCount = 0;
  lastTriggerTimestamp = triggerTimestamp;
  return true;
}

// Returns true once the queue is full; endless operation ignores the maximum and never reports
// full.
bool qvTrigger::queueTrigger(TriggerQueue& queue, uint64_t maximum, uint32_t word) const {
  if (settings.endless) {
    queue.push_back(TriggerEvent{lastTriggerTimestamp, word});
    return false;
  }
  if (queue.size() < maximum) {
    queue.push_back(TriggerEvent{lastTriggerTimestamp, word});
  }
  return queue.size() >= maximum;
}

} // namespace vextro
