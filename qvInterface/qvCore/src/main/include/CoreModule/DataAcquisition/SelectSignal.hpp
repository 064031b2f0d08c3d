#pragma once
// One signal of a sample record as a double, by the signal index that the
// acquisition module's signal names map to. Indices 0 to 11 select fields;
// 100 and above select bits of a 32-bit word (118: the trigger word from
// bit 18 up, as one number). These run once per sample and signal in the
// resampling, hence inline.

#include "CoreNode/NodeErrors.hpp"
#include "CoreNode/SampleRecords.hpp"
#include "CoreNode/qvPwaWave.hpp"
#include "QVException.hpp"

#include <cmath>
#include <cstdint>

namespace vextro {

namespace select_signal {

inline double bit(uint32_t word, uint64_t k) {
  return static_cast<double>((word >> k) & 1u);
}

/// The trigger-word indices of demodulator, impedance and counter samples.
inline double triggerWordSignal(uint32_t trigger, uint64_t index) {
  if (index >= 100 && index <= 117) {
    return bit(trigger, index - 100);
  }
  if (index == 118) {
    return static_cast<double>(trigger >> 18);
  }
  throwExceptionIllegalIndex(index);
}

} // namespace select_signal

/// x, y, r, theta, frequency, phase, auxin0, auxin1, dio, trigger (0 to 9),
/// trigger bits (100 to 117) and the upper trigger word (118); any other
/// index throws QVAPIException "Illegal signal index <index>.".
inline double selectSignal(const qvDemodSample& s, uint64_t index) {
  switch (index) {
  case 0:
    return s.x;
  case 1:
    return s.y;
  case 2:
    return std::sqrt(s.x * s.x + s.y * s.y);
  case 3:
    return std::atan2(s.y, s.x);
  case 4:
    return s.frequency;
  case 5:
    return s.phase;
  case 6:
    return s.auxin0;
  case 7:
    return s.auxin1;
  case 8:
    return static_cast<double>(s.dio);
  case 9:
    return static_cast<double>(s.trigger);
  default:
    return select_signal::triggerWordSignal(s.trigger, index);
  }
}

/// realz, imagz, |z|, arg z, frequency, phase, param0, param1, flags,
/// trigger, drive, bias (0 to 11) and the trigger indices of demodulator
/// samples; any other index throws as there.
inline double selectSignal(const CoreImpedanceSample& s, uint64_t index) {
  switch (index) {
  case 0:
    return s.realz;
  case 1:
    return s.imagz;
  case 2:
    return std::sqrt(s.realz * s.realz + s.imagz * s.imagz);
  case 3:
    return std::atan2(s.imagz, s.realz);
  case 4:
    return s.frequency;
  case 5:
    return s.phase;
  case 6:
    return s.param0;
  case 7:
    return s.param1;
  case 8:
    return static_cast<double>(s.flags);
  case 9:
    return static_cast<double>(s.trigger);
  case 10:
    return s.drive;
  case 11:
    return s.bias;
  default:
    return select_signal::triggerWordSignal(s.trigger, index);
  }
}

/// counter and trigger (0, 1) and the trigger indices of demodulator
/// samples; any other index throws as there.
inline double selectSignal(const CoreCounterSample& s, uint64_t index) {
  switch (index) {
  case 0:
    return static_cast<double>(s.counter);
  case 1:
    return static_cast<double>(s.trigger);
  default:
    return select_signal::triggerWordSignal(s.trigger, index);
  }
}

/// trigger, dio, sequenceindex (0 to 2), trigger bits 0 to 7 (100 to 107),
/// awgtrigger bits 0 to 3 (110 to 113) and missedtriggers bits 0 to 7 (120
/// to 127); any other index throws as for demodulator samples.
inline double selectSignal(const CoreTriggerSample& s, uint64_t index) {
  switch (index) {
  case 0:
    return static_cast<double>(s.trigger);
  case 1:
    return static_cast<double>(s.dio);
  case 2:
    return static_cast<double>(s.sequenceindex);
  default:
    break;
  }
  if (index >= 100 && index <= 107) {
    return select_signal::bit(s.trigger, index - 100);
  }
  if (index >= 110 && index <= 113) {
    return select_signal::bit(s.awgtrigger, index - 110);
  }
  if (index >= 120 && index <= 127) {
    return select_signal::bit(s.missedtriggers, index - 120);
  }
  throwExceptionIllegalIndex(index);
}

/// The header fields of a PWA wave in record order (0 to 9); any other index
/// throws QVAPIException "Illegal signal index.".
inline double selectSignal(const qvPwaWave& s, uint64_t index) {
  switch (index) {
  case 0:
    return static_cast<double>(s.timestamp);
  case 1:
    return static_cast<double>(s.samplecount);
  case 2:
    return s.frequency;
  case 3:
    return static_cast<double>(s.inputselect);
  case 4:
    return static_cast<double>(s.oscselect);
  case 5:
    return static_cast<double>(s.harmonic);
  case 6:
    return static_cast<double>(s.type);
  case 7:
    return static_cast<double>(s.mode);
  case 8:
    return static_cast<double>(s.overflow);
  case 9:
    return static_cast<double>(s.commensurable);
  default:
    QV_THROW(QVAPIException("Illegal signal index."));
  }
}

} // namespace vextro
