#include "CoreTrigger/TriggerSettings.hpp"

namespace vextro {

void TriggerSettings::updateThresholds() {
  lowThreshold = (edge & TRIGGER_EDGE_RISING) != 0 ? -hysteresis : 0.0;
  highThreshold = (edge & TRIGGER_EDGE_FALLING) != 0 ? hysteresis : 0.0;
}

} // namespace vextro
