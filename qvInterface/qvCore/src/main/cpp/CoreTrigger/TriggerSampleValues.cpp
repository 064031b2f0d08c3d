// The value of the trigger's source in one record.

#include "CoreTrigger/qvTrigger.hpp"

#include "QVException.hpp"

#include <cmath>

namespace vextro {

namespace {

/// x, y, magnitude and angle of a complex pair; false for another source.
bool complexValue(uint64_t source, double re, double im, double& value) {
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
  default:
    return false;
  }
}

} // namespace

double qvTrigger::getDemodSampleValue(const qvDemodSample& sample) const {
  const auto source = static_cast<uint64_t>(settings.source);
  double value = 0.0;
  if (complexValue(source, sample.x, sample.y, value)) {
    return value;
  }
  switch (source) {
  case TRIGGER_SIGNAL_FREQUENCY:
    return sample.frequency;
  case TRIGGER_SIGNAL_PHASE:
    return sample.phase;
  case TRIGGER_SIGNAL_AUX0:
    return sample.auxin0;
  case TRIGGER_SIGNAL_AUX1:
    return sample.auxin1;
  case TRIGGER_SIGNAL_DIO:
    return static_cast<double>(sample.dio);
  default:
    QV_THROW(QVAPIException("Illegal source for demodulator trigger."));
  }
}

double qvTrigger::getImpedanceSampleValue(const CoreImpedanceSample& sample) const {
  const auto source = static_cast<uint64_t>(settings.source);
  double value = 0.0;
  if (complexValue(source, sample.realz, sample.imagz, value)) {
    return value;
  }
  switch (source) {
  case TRIGGER_SIGNAL_FREQUENCY:
    return sample.frequency;
  case TRIGGER_SIGNAL_PHASE:
    return sample.phase;
  case TRIGGER_SIGNAL_AUX0:
    return sample.param0;
  case TRIGGER_SIGNAL_AUX1:
    return sample.param1;
  default:
    QV_THROW(QVAPIException("Illegal source for impedance trigger."));
  }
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
