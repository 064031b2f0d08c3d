#pragma once
// The value of a trigger's source in a record, as an accessor chosen once:
// `withSignal<R>(source, f)` calls `f(get)` with `get(item)` the source's
// value in the bytes of a record of R, so that a loop over many records runs
// with the selection inlined instead of deciding on the source at every
// record, and reads only the fields it needs.

#include "CoreNode/SampleRecords.hpp"
#include "CoreTrigger/TriggerSettings.hpp"
#include "QVException.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vextro {
namespace trigger_signals {

template <class V> V fieldAt(const uint8_t* item, size_t offset) {
  V value;
  std::memcpy(&value, item + offset, sizeof(V));
  return value;
}

/// The offsets of the fields behind the signals that demodulator and impedance records share.
template <class R> struct SharedFields;

template <> struct SharedFields<qvDemodSample> {
  static constexpr size_t re = offsetof(qvDemodSample, x);
  static constexpr size_t im = offsetof(qvDemodSample, y);
  static constexpr size_t frequency = offsetof(qvDemodSample, frequency);
  static constexpr size_t phase = offsetof(qvDemodSample, phase);
  static constexpr size_t aux0 = offsetof(qvDemodSample, auxin0);
  static constexpr size_t aux1 = offsetof(qvDemodSample, auxin1);
};

template <> struct SharedFields<CoreImpedanceSample> {
  static constexpr size_t re = offsetof(CoreImpedanceSample, realz);
  static constexpr size_t im = offsetof(CoreImpedanceSample, imagz);
  static constexpr size_t frequency = offsetof(CoreImpedanceSample, frequency);
  static constexpr size_t phase = offsetof(CoreImpedanceSample, phase);
  static constexpr size_t aux0 = offsetof(CoreImpedanceSample, param0);
  static constexpr size_t aux1 = offsetof(CoreImpedanceSample, param1);
};

/// The shared signals; false for a source outside them.
template <class R, class F> bool withSharedSignal(uint64_t source, F&& f) {
  using S = SharedFields<R>;
  switch (source) {
  case TRIGGER_SIGNAL_X:
    f([](const uint8_t* r) { return fieldAt<double>(r, S::re); });
    return true;
  case TRIGGER_SIGNAL_Y:
    f([](const uint8_t* r) { return fieldAt<double>(r, S::im); });
    return true;
  case TRIGGER_SIGNAL_R:
    f([](const uint8_t* r) {
      const double re = fieldAt<double>(r, S::re);
      const double im = fieldAt<double>(r, S::im);
      return std::sqrt(re * re + im * im);
    });
    return true;
  case TRIGGER_SIGNAL_THETA:
    f([](const uint8_t* r) { return std::atan2(fieldAt<double>(r, S::im), fieldAt<double>(r, S::re)); });
    return true;
  case TRIGGER_SIGNAL_FREQUENCY:
    f([](const uint8_t* r) { return fieldAt<double>(r, S::frequency); });
    return true;
  case TRIGGER_SIGNAL_PHASE:
    f([](const uint8_t* r) { return fieldAt<double>(r, S::phase); });
    return true;
  case TRIGGER_SIGNAL_AUX0:
    f([](const uint8_t* r) { return fieldAt<double>(r, S::aux0); });
    return true;
  case TRIGGER_SIGNAL_AUX1:
    f([](const uint8_t* r) { return fieldAt<double>(r, S::aux1); });
    return true;
  default:
    return false;
  }
}

/// The selection by record type; a negative source compares as a huge
/// unsigned number: out of range.
template <class R> struct Signals;

template <> struct Signals<qvDemodSample> {
  template <class F> static void with(int64_t source, F&& f) {
    const auto index = static_cast<uint64_t>(source);
    if (withSharedSignal<qvDemodSample>(index, f)) {
      return;
    }
    if (index != TRIGGER_SIGNAL_DIO) {
      QV_THROW(QVAPIException("Illegal source for demodulator trigger."));
    }
    f([](const uint8_t* r) {
      return static_cast<double>(fieldAt<uint32_t>(r, offsetof(qvDemodSample, dio)));
    });
  }
};

template <> struct Signals<CoreImpedanceSample> {
  template <class F> static void with(int64_t source, F&& f) {
    if (!withSharedSignal<CoreImpedanceSample>(static_cast<uint64_t>(source), f)) {
      QV_THROW(QVAPIException("Illegal source for impedance trigger."));
    }
  }
};

template <> struct Signals<qvAuxInSample> {
  template <class F> static void with(int64_t source, F&& f) {
    switch (static_cast<uint64_t>(source)) {
    case TRIGGER_SIGNAL_AUX0:
      f([](const uint8_t* r) { return fieldAt<double>(r, offsetof(qvAuxInSample, ch0)); });
      break;
    case TRIGGER_SIGNAL_AUX1:
      f([](const uint8_t* r) { return fieldAt<double>(r, offsetof(qvAuxInSample, ch1)); });
      break;
    default:
      QV_THROW(QVAPIException("Illegal source for auxin trigger."));
    }
  }
};

/// Calls `f(get)` with the accessor of `source` in records of R; throws
/// QVAPIException for a source that R does not have, before calling f.
template <class R, class F> void withSignal(int64_t source, F&& f) {
  Signals<R>::with(source, f);
}

/// The value of `source` in one record.
template <class R> double signalValue(int64_t source, const R& record) {
  double value = 0.0;
  withSignal<R>(source, [&](auto get) { value = get(reinterpret_cast<const uint8_t*>(&record)); });
  return value;
}

} // namespace trigger_signals
} // namespace vextro
