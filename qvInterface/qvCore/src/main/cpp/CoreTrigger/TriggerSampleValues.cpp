// The value of the trigger's source in one record.

#include "CoreTrigger/qvTrigger.hpp"

#include "SignalSelection.hpp"

namespace vextro {

double qvTrigger::getDemodSampleValue(const qvDemodSample& sample) const {
  return trigger_signals::signalValue(settings.source, sample);
}

double qvTrigger::getImpedanceSampleValue(const CoreImpedanceSample& sample) const {
  return trigger_signals::signalValue(settings.source, sample);
}

double qvTrigger::getAuxInSampleValue(const qvAuxInSample& sample) const {
  return trigger_signals::signalValue(settings.source, sample);
}

} // namespace vextro
