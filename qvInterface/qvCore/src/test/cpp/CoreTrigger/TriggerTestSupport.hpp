/*
 * Builds the input for trigger tests and collects what the triggers put out. The wire structs hold
 * the field values of one record, and the add functions append such records to a Payload.
 * TriggerHarness wraps a payload in an event, runs the trigger's evaluate on it and gathers the
 * results in one queue. That queue survives from feed to feed, so a test can spread a signal over
 * several events and then read the timestamps and tags.
 */
#pragma once
// Records of trigger-node events packed byte by byte at their wire offsets,
// and a harness that hands them to a trigger and reads the queue.

#include "../CoreNode/TestEvents.hpp"
#include "CoreTrigger/qvTrigger.hpp"
#include "QVValueType.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace vextro {
namespace testing {
// All test cases share one executable: a namespace of their own keeps these
// helpers apart from other helpers of the same name.
namespace triggers {

// The fields default to 0, so a test sets just those it needs. In the payload a record takes 64
// bytes.
struct DemodWire {
  tickType timestamp = 0;
  double x = 0.0;
  double y = 0.0;
  double frequency = 0.0;
  double phase = 0.0;
  uint32_t dio = 0;
  uint32_t trigger = 0;
  double auxin0 = 0.0;
  double auxin1 = 0.0;
};

struct ImpedanceWire {
  tickType timestamp = 0;
  double realz = 0.0;
  double imagz = 0.0;
  double frequency = 0.0;
  double phase = 0.0;
  uint32_t flags = 0;
  uint32_t trigger = 0;
  double param0 = 0.0;
  double param1 = 0.0;
};

inline void addDemod(Payload& p, const DemodWire& s) {
  // Read once before the first put, because the payload grows while the record is written. A
  // second record thus starts at 64, with its x at 72.
  const size_t at = p.size();
  p.put<uint64_t>(at, s.timestamp).put<double>(at + 8, s.x).put<double>(at + 16, s.y);
  p.put<double>(at + 24, s.frequency).put<double>(at + 32, s.phase);
  p.put<uint32_t>(at + 40, s.dio).put<uint32_t>(at + 44, s.trigger);
  p.put<double>(at + 48, s.auxin0).put<double>(at + 56, s.auxin1);
}

inline void addImpedance(Payload& p, const ImpedanceWire& s) {
  const size_t at = p.size();
  p.put<uint64_t>(at, s.timestamp).put<double>(at + 8, s.realz).put<double>(at + 16, s.imagz);
  p.put<double>(at + 24, s.frequency).put<double>(at + 32, s.phase);
  p.put<uint32_t>(at + 40, s.flags).put<uint32_t>(at + 44, s.trigger);
  p.put<double>(at + 48, s.param0).put<double>(at + 56, s.param1);
  // Two trailing fields fill the record to 80 bytes. Without them the next record would start 16
  // bytes too early.
  p.put<double>(at + 64, 0.0).put<double>(at + 72, 0.0);
}

inline void addAuxIn(Payload& p, tickType timestamp, double ch0, double ch1) {
  const size_t at = p.size();
  p.put<uint64_t>(at, timestamp).put<double>(at + 8, ch0).put<double>(at + 16, ch1);
}

inline void addDio(Payload& p, tickType timestamp, uint32_t dio) {
  const size_t at = p.size();
  // The last four bytes are padding that brings the record to 16 bytes.
  p.put<uint64_t>(at, timestamp).put<uint32_t>(at + 8, dio).put<uint32_t>(at + 12, 0);
}

// The counter is written as signed and may be negative. The trigger word follows at offset 12,
// where a dio record has its padding.
inline void addCounter(Payload& p, tickType timestamp, int32_t counter, uint32_t trigger) {
  const size_t at = p.size();
  p.put<uint64_t>(at, timestamp).put<int32_t>(at + 8, counter).put<uint32_t>(at + 12, trigger);
}

inline void addTriggerSample(Payload& p, tickType timestamp, uint32_t trigger) {
  const size_t at = p.size();
  // The timestamp is written twice, at 0 and 8, and the trigger word follows at 16. The zero
  // fields after it complete the 40 bytes of a record.
  p.put<uint64_t>(at, timestamp).put<uint64_t>(at + 8, timestamp).put<uint32_t>(at + 16, trigger);
  p.put<uint32_t>(at + 20, 0).put<uint32_t>(at + 24, 0).put<uint32_t>(at + 28, 0).put<uint32_t>(at + 32, 0);
  p.put<uint32_t>(at + 36, 0);
}

/// Demodulator records whose x is the signal.
inline Payload demodSignal(const std::vector<std::pair<tickType, double>>& samples) {
  Payload p;
  for (const auto& s : samples) {
    DemodWire w;
    w.timestamp = s.first;
    w.x = s.second;
    addDemod(p, w);
  }
  return p;
}

/// (first + i * step, values[i]) pairs.
inline std::vector<std::pair<tickType, double>> evenly(tickType first, tickType step,
                                                       const std::vector<double>& values) {
  std::vector<std::pair<tickType, double>> samples;
  for (size_t i = 0; i < values.size(); ++i) {
    // evenly(1000, 10, {1.0, 2.0}) gives (1000, 1.0) and (1010, 2.0); no values give an empty
    // list.
    samples.emplace_back(first + i * step, values[i]);
  }
  return samples;
}

/// Hands events to a trigger and keeps the module's queue.
class TriggerHarness {
public:
  // `count` is passed on as it is and must equal the number of records added to the payload. The
  // default maximum is large enough that the queue limit does not interfere with short signals.
  void feed(qvTrigger& trigger, uint32_t valueType, uint32_t count, const Payload& payload,
            uint64_t maximum = 1000, uint64_t timestamp = 0) {
    // The path is the same for all value types, so the type argument alone tells the trigger how
    // to read the records.
    trigger.evaluate(m_event.set(valueType, "/dev8/demods/0/sample", count, payload), queue, maximum, timestamp);
  }
  void feedDemods(qvTrigger& trigger, const std::vector<std::pair<tickType, double>>& samples,
                  uint64_t maximum = 1000) {
    // Taking the count from the samples keeps it in step with the payload built from them.
    feed(trigger, VT_DEMOD_SAMPLE, static_cast<uint32_t>(samples.size()), demodSignal(samples), maximum);
  }
  std::vector<uint64_t> timestamps() const {
    std::vector<uint64_t> result;
    for (const auto& e : queue) {
      result.push_back(e.timestamp);
    }
    return result;
  }
  std::vector<uint32_t> tags() const {
    std::vector<uint32_t> result;
    for (const auto& e : queue) {
      result.push_back(e.tag);
    }
    return result;
  }

  // Public, so that tests can look at entries or clear them between feeds.
  TriggerQueue queue;

private:
  TestEvent m_event;
};

} // namespace triggers
} // namespace testing
} // namespace vextro
