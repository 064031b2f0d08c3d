#pragma once
// The streamed sample records: the element types of qvData<T> whose values
// come from the data server. Records are plain values; a default record is
// what a fresh node holds as its last sample (unset doubles are NaN).
//
// Most records have the layout of their wire item, so events append them by
// copying memory; the static_asserts below pin those layouts. Records whose
// wire item differs are decoded through SampleWire.hpp.

#include "CoreNode/CoreNodeTypes.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace vextro {

/// Demodulator sample; wire item value type 3, 64 bytes.
struct qvDemodSample {
  tickType timestamp = 0;
  double x = qvNaN;
  double y = qvNaN;
  double frequency = qvNaN;
  double phase = qvNaN;
  uint32_t dio = 0;
  uint32_t trigger = 0;
  double auxin0 = qvNaN;
  double auxin1 = qvNaN;

  /// Running mean over n samples so far: with n = 0 a copy of s; otherwise
  /// the six doubles move towards s, timestamp, dio and trigger stay.
  void averageWith(uint64_t n, const qvDemodSample& s);
};

/// Auxiliary-input sample; wire item value type 5, 24 bytes.
struct qvAuxInSample {
  tickType timestamp = 0;
  double ch0 = qvNaN;
  double ch1 = qvNaN;
};

/// Digital I/O sample; wire item value type 6, 16 bytes (4 reserved at 12).
struct qvDioSample {
  tickType timestamp = 0;
  uint32_t dio = 0;
};

/// Double value; wire item value type 32 (16 bytes) or 1 (the double alone).
struct CoreDouble {
  tickType timestamp = 0;
  double value = qvNaN;
};

/// Signed integer value; wire item value type 33 (16 bytes) or 2 (the int64 alone).
struct CoreInteger {
  tickType timestamp = 0;
  int64_t value = 0;
};

/// Complex value; wire item value type 34, 24 bytes.
struct CoreComplex {
  tickType timestamp = 0;
  double real = qvNaN;
  double imag = 0.0;
};

/// Pulse-counter sample; wire item value type 46, 16 bytes.
struct CoreCounterSample {
  tickType timestamp = 0;
  int32_t counter = 0;
  uint32_t trigger = 0;
};

/// Trigger sample; wire item value type 47, 40 bytes (4 reserved at 36).
struct CoreTriggerSample {
  tickType timestamp = 0;
  uint64_t sampletick = 0;
  uint32_t trigger = 0;
  uint32_t missedtriggers = 0;
  uint32_t awgtrigger = 0;
  uint32_t dio = 0;
  uint32_t sequenceindex = 0;
};

/// Impedance sample; wire item value type 68, 80 bytes.
struct CoreImpedanceSample {
  tickType timestamp = 0;
  double realz = qvNaN;
  double imagz = qvNaN;
  double frequency = qvNaN;
  double phase = qvNaN;
  uint32_t flags = 0;
  uint32_t trigger = 0;
  double param0 = qvNaN;
  double param1 = qvNaN;
  double drive = qvNaN;
  double bias = qvNaN;

  /// Running mean as qvDemodSample::averageWith over the eight doubles;
  /// timestamp, flags and trigger stay.
  void averageWith(uint64_t n, const CoreImpedanceSample& s);
};

/// Reply to an asynchronous set; its 24-byte wire item differs (SampleWire.hpp).
struct CoreAsyncReply {
  tickType timestamp = 0;
  uint64_t sampletimestamp = 0;
  uint16_t command = 0;
  uint32_t resultcode = 0;
  uint32_t tag = 0;
};

/// String value with a timestamp; wire items value type 38 and 7 (SampleWire.hpp).
struct CoreString {
  tickType timestamp = 0;
  std::string value;
};

/// Change of the server's node tree; wire items value type 48 and 16 (SampleWire.hpp).
struct qvTreeChanged {
  tickType timestamp = 0;
  uint32_t action = 0;
  std::string name;
};

namespace detail {

template <class R> constexpr bool isPlainRecord() {
  return std::is_trivially_copyable<R>::value && std::is_standard_layout<R>::value;
}

} // namespace detail

// Records that events append by copying wire items.
static_assert(detail::isPlainRecord<qvDemodSample>() && sizeof(qvDemodSample) == 64, "demod layout");
static_assert(offsetof(qvDemodSample, x) == 8 && offsetof(qvDemodSample, y) == 16 &&
                  offsetof(qvDemodSample, frequency) == 24 && offsetof(qvDemodSample, phase) == 32 &&
                  offsetof(qvDemodSample, dio) == 40 && offsetof(qvDemodSample, trigger) == 44 &&
                  offsetof(qvDemodSample, auxin0) == 48 && offsetof(qvDemodSample, auxin1) == 56,
              "demod offsets");
static_assert(detail::isPlainRecord<qvAuxInSample>() && sizeof(qvAuxInSample) == 24, "auxin layout");
static_assert(offsetof(qvAuxInSample, ch0) == 8 && offsetof(qvAuxInSample, ch1) == 16, "auxin offsets");
static_assert(detail::isPlainRecord<qvDioSample>() && sizeof(qvDioSample) == 16, "dio layout");
static_assert(offsetof(qvDioSample, dio) == 8, "dio offsets");
static_assert(detail::isPlainRecord<CoreDouble>() && sizeof(CoreDouble) == 16, "double layout");
static_assert(offsetof(CoreDouble, value) == 8, "double offsets");
static_assert(detail::isPlainRecord<CoreInteger>() && sizeof(CoreInteger) == 16, "integer layout");
static_assert(offsetof(CoreInteger, value) == 8, "integer offsets");
static_assert(detail::isPlainRecord<CoreComplex>() && sizeof(CoreComplex) == 24, "complex layout");
static_assert(offsetof(CoreComplex, real) == 8 && offsetof(CoreComplex, imag) == 16, "complex offsets");
static_assert(detail::isPlainRecord<CoreCounterSample>() && sizeof(CoreCounterSample) == 16, "counter layout");
static_assert(offsetof(CoreCounterSample, counter) == 8 && offsetof(CoreCounterSample, trigger) == 12,
              "counter offsets");
static_assert(detail::isPlainRecord<CoreTriggerSample>() && sizeof(CoreTriggerSample) == 40, "trigger layout");
static_assert(offsetof(CoreTriggerSample, sampletick) == 8 && offsetof(CoreTriggerSample, trigger) == 16 &&
                  offsetof(CoreTriggerSample, missedtriggers) == 20 &&
                  offsetof(CoreTriggerSample, awgtrigger) == 24 && offsetof(CoreTriggerSample, dio) == 28 &&
                  offsetof(CoreTriggerSample, sequenceindex) == 32,
              "trigger offsets");
static_assert(detail::isPlainRecord<CoreImpedanceSample>() && sizeof(CoreImpedanceSample) == 80,
              "impedance layout");
static_assert(offsetof(CoreImpedanceSample, realz) == 8 && offsetof(CoreImpedanceSample, imagz) == 16 &&
                  offsetof(CoreImpedanceSample, frequency) == 24 && offsetof(CoreImpedanceSample, phase) == 32 &&
                  offsetof(CoreImpedanceSample, flags) == 40 && offsetof(CoreImpedanceSample, trigger) == 44 &&
                  offsetof(CoreImpedanceSample, param0) == 48 && offsetof(CoreImpedanceSample, param1) == 56 &&
                  offsetof(CoreImpedanceSample, drive) == 64 && offsetof(CoreImpedanceSample, bias) == 72,
              "impedance offsets");
static_assert(detail::isPlainRecord<CoreAsyncReply>(), "async reply is a plain record");

} // namespace vextro
