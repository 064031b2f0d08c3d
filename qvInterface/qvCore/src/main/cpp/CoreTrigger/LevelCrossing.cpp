/*
 * Finds where a signal's difference from its level changes sign, with hysteresis and an optional
 * pulse width check. decide() takes one sample and hands a crossing to the trigger's accept(),
 * which applies the holdoff. passQuiet() skips runs that cannot cross. Both update the same
 * history, so samples must come in time order, each through one of the two.
 */
#include "CoreTrigger/AnalogTriggers.hpp"

#include "NumericConversion.hpp"

#include <cmath>

namespace vextro {

namespace {

// The lower limit is exclusive and the upper inclusive: with limits 1 and 2, a width of 1 fails
// and 2 passes.
bool widthInWindow(const qvTrigger& trigger, uint64_t pulseStart, uint64_t timestamp) {
  const double width = static_cast<double>(timestamp - pulseStart) * trigger.timeBase;
  return width > trigger.settings.pulseMin && width <= trigger.settings.pulseMax;
}

} // namespace

bool LevelCrossing::decide(qvTrigger& trigger, bool pulse, bool interpolate, uint64_t timestamp,
                           double difference, double value) {
  const TriggerSettings& settings = trigger.settings;
  const bool rising = (settings.edge & TRIGGER_EDGE_RISING) != 0;
  const bool falling = (settings.edge & TRIGGER_EDGE_FALLING) != 0;
  const double d = difference;
  bool condition = false;
  if (d > 0.0 && !upperSide) {
    const bool crossed = hasPrevious && previousDifference <= 0.0 && armed;
    // A negative pulse ends with the upward crossing.
    condition = crossed && (pulse ? falling && widthInWindow(trigger, pulseStart, timestamp) : rising);
    if (d >= settings.highThreshold) {
      armed = true;
      upperSide = true;
      pulseStart = timestamp;
    } else if (crossed) {
      // Still inside the band: crossing back must not fire until the signal
      // has left the band again.
      armed = false;
    }
  } else if (d < 0.0 && upperSide) {
    const bool crossed = hasPrevious && previousDifference >= 0.0 && armed;
    condition = crossed && (pulse ? rising && widthInWindow(trigger, pulseStart, timestamp) : falling);
    if (d <= settings.lowThreshold) {
      armed = true;
      upperSide = false;
      pulseStart = timestamp;
    } else if (crossed) {
      // With only the rising edge and a hysteresis of 0.1 the band is -0.1 to 0. A dip to -0.05
      // disarms, so the return to 0.05 rearms without firing.
      armed = false;
    }
  } else if (!armed) {
    // A pulse whose start was not seen keeps its pulse start.
    if (d <= settings.lowThreshold) {
      armed = true;
      upperSide = false;
    } else if (d >= settings.highThreshold) {
      armed = true;
      upperSide = true;
    }
  }

  bool accepted = false;
  if (condition) {
    uint64_t triggerTimestamp = timestamp;
    if (interpolate && d != previousDifference) {
      // From -1 to 3 over 100 ticks the offset is -25; subtracting it puts the trigger 25 ticks
      // after the previous sample.
      const double offset = previousDifference * static_cast<double>(timestamp - previousTimestamp) /
                            (d - previousDifference);
      if (std::isfinite(offset)) {
        triggerTimestamp = previousTimestamp - static_cast<uint64_t>(truncateToInteger(offset));
      }
    }
    accepted = trigger.accept(timestamp, triggerTimestamp);
  }
  hasPrevious = true;
  previousDifference = d;
  previousValue = value;
  previousTimestamp = timestamp;
  return accepted;
}

// While armed, samples on the current side change nothing in decide() but the history, so storing
// the last one is enough. Disarmed, a sample may rearm and must go through decide().
size_t LevelCrossing::passQuiet(const double* differences, const double* values, const uint64_t* timestamps,
                                size_t count) {
  if (!armed) {
    return 0;
  }
  size_t i = 0;
  // NaN stays on its side, as in decide().
  if (upperSide) {
    while (i < count && !(differences[i] < 0.0)) {
      ++i;
    }
  } else {
    while (i < count && !(differences[i] > 0.0)) {
      ++i;
    }
  }
  if (i > 0) {
    hasPrevious = true;
    previousDifference = differences[i - 1];
    previousValue = values[i - 1];
    previousTimestamp = timestamps[i - 1];
  }
  return i;
}

} // namespace vextro
