/*
 * Derives the hysteresis band from the edge flags, and the queue limit as a product that saturates
 * instead of wrapping.
 */
#include "CoreTrigger/TriggerSettings.hpp"

#include "NumericConversion.hpp"

namespace vextro {

void TriggerSettings::updateThresholds() {
  // Rising only with hysteresis 0.1 gives -0.1 to 0.
  lowThreshold = (edge & TRIGGER_EDGE_RISING) != 0 ? -hysteresis : 0.0;
  highThreshold = (edge & TRIGGER_EDGE_FALLING) != 0 ? hysteresis : 0.0;
}

uint64_t maxQueuedTriggers(const TriggerSettings& settings) {
  return multiplySaturating(multiplySaturating(static_cast<uint64_t>(settings.count), settings.gridRows),
                            settings.gridRepetitions);
}

} // namespace vextro
