#include "CoreTrigger/TriggerSettings.hpp"

#include "NumericConversion.hpp"

namespace vextro {

void TriggerSettings::updateThresholds() {
  lowThreshold = (edge & TRIGGER_EDGE_RISING) != 0 ? -hysteresis : 0.0;
  highThreshold = (edge & TRIGGER_EDGE_FALLING) != 0 ? hysteresis : 0.0;
}

uint64_t maxQueuedTriggers(const TriggerSettings& settings) {
  return multiplySaturating(multiplySaturating(static_cast<uint64_t>(settings.count), settings.gridRows),
                            settings.gridRepetitions);
}

void setModuleTriggerDefaults(TriggerSettings& settings) {
  settings.type = TRIGGER_TYPE_EDGE;
  settings.edge = TRIGGER_EDGE_RISING;
  settings.source = TRIGGER_SIGNAL_R;
  settings.holdoffTime = 0.2;
  settings.delay = -0.001;
  settings.duration = 0.01;
  settings.bits = 1;
  settings.bitMask = 1;
  settings.hwTriggerMask = 4;
  settings.pulseMax = 0.001;
  settings.gridOperation = 1;
  settings.gridCols = 512;
  settings.gridRows = 1;
  settings.gridRepetitions = 1;
}

} // namespace vextro
