// The value of the trigger's source in one record.

#include "CoreTrigger/qvTrigger.hpp"

#include "QVException.hpp"

#include <cmath>

namespace vextro {

namespace {

/// The signals that demodulator and impedance records share, by source;
/// false for a source outside them.
bool sharedSignal(uint64_t source, double re, double im, double frequency, double phase, double aux0,
                  double aux1, double& value) {
  switch (source) {
  case TRIGGER_SIGNAL_X:
    value = re;
    return true;
  case TRIGGER_SIGNAL_Y:
    value = im;
    return true;
  case TRIGGER_SIGNAL_R:
    value = std::sqrt(re * re + im * im);
    return true;
  case TRIGGER_SIGNAL_THETA:
    value = std::atan2(im, re);
    return true;
  case TRIGGER_SIGNAL_FREQUENCY:
    value = frequency;
    return true;
  case TRIGGER_SIGNAL_PHASE:
    value = phase;
    return true;
  case TRIGGER_SIGNAL_AUX0:
    value = aux0;
    return true;
  case TRIGGER_SIGNAL_AUX1:
    value = aux1;
    return true;
  default:
    return false;
  }
}

} // namespace

// A negative source compares as a huge unsigned number: out of range.

double qvTrigger::getDemodSampleValue(const qvDemodSample& sample) const {
  const auto source = static_cast<uint64_t>(settings.source);
  double value = 0.0;
  if (sharedSignal(source, sample.x, sample.y, sample.frequency, sample.phase, sample.auxin0, sample.auxin1,
                   value)) {
    return value;
  }
  if (source == TRIGGER_SIGNAL_DIO) {
    return static_cast<double>(sample.dio);
  }
  QV_THROW(QVAPIException("Illegal source for demodulator trigger."));
}

double qvTrigger::getImpedanceSampleValue(const CoreImpedanceSample& sample) const {
  double value = 0.0;
  if (sharedSignal(static_cast<uint64_t>(settings.source), sample.realz, sample.imagz, sample.frequency,
                   sample.phase, sample.param0, sample.param1, value)) {
    return value;
  }
  QV_THROW(QVAPIException("Illegal source for impedance trigger."));
}

double qvTrigger::getAuxInSampleValue(const qvAuxInSample& sample) const {
  switch (static_cast<uint64_t>(settings.source)) {
  case TRIGGER_SIGNAL_AUX0:
    return sample.ch0;
  case TRIGGER_SIGNAL_AUX1:
    return sample.ch1;
  default:
    QV_THROW(QVAPIException("Illegal source for auxin trigger."));
  }
}

} // namespace vextro
