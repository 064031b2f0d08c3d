// The filtered analog triggers over a long stream against the low-pass and
// the crossing decision composed sample by sample: the same trigger events
// with their words, the same recorded low-pass output, bit for bit, however
// the stream is cut into events.

#include "CoreTrigger/AnalogTriggers.hpp"
#include "TriggerTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using namespace triggers;

// Compares two routes from the same synthetic stream to trigger events. sampleBySample drives
// TriggerLowpass and LevelCrossing by hand, one record at a time, and gives the reference.
// inEvents feeds the real trigger class with events of a chosen size and collects its queue and
// recorded low-pass samples. Both take their settings from settingsOf and change the bandwidth at
// the same sample, so a difference in the two Outcomes comes from how the trigger handles blocks
// of records.
constexpr double timeBase = 1e-5; // 100 ticks per sample: 1 kHz
constexpr size_t sampleCount = 5000;
/// The bandwidth may change before this sample.
constexpr size_t changeAt = 2000;

// The order is tied to the types table in settingsOf, which is indexed by the enumerator's value.
enum class Kind { edge, pulse, trackingEdge, trackingPulse };

struct StreamCase {
  const char* name;
  Kind kind;
  int64_t edge;
  double level;
  double hysteresis;
  double bandwidth;
  double laterBandwidth;
  // Cases are initialised by position, so a case that needs a later field must spell out the ones
  // before it.
  int64_t source = TRIGGER_SIGNAL_X;
  int64_t holdoffCount = 0;
  double holdoffTime = 0.0;
  double delay = 0.0;
  uint32_t gridMode = 0;
};

/// A noisy 2 Hz sine on a slow drift, square pulses on it, NaN where the
/// filter passes it through, jittered intervals and one gap.
std::vector<DemodWire> stream(double bandwidth) {
  std::vector<DemodWire> records;
  uint64_t t = 1000000;
  for (size_t i = 0; i < sampleCount; ++i) {
    // Depends on the index alone, so each call yields the same noise, from -0.5 to 0.499.
    const double noise = static_cast<double>((i * 2654435761u) % 1000) / 1000.0 - 0.5;
    // 37 samples high out of every 333, about 37 ms, which lies inside the pulse window of 20 to
    // 300 ms.
    const double pulse = (i / 37) % 9 == 0 ? 0.8 : 0.0;
    DemodWire w;
    const auto jitter = static_cast<int64_t>((i * 7919) % 7) - 3;
    // Intervals run from 97 to 103 ticks, and the one before sample 3500 is 497. The sum stays
    // positive, so the cast to unsigned cannot wrap.
    t += static_cast<uint64_t>(100 + jitter + (i == 3500 ? 400 : 0));
    w.timestamp = t;
    w.x = std::sin(2.0 * M_PI * 2e-3 * static_cast<double>(i)) + 2e-4 * static_cast<double>(i) + pulse +
          0.6 * noise;
    w.y = 0.3 + 0.2 * noise;
    w.trigger = static_cast<uint32_t>(i);
    // Hits samples 7, 508, 1009 and 1510. The next would be 2011, where laterBandwidth may already
    // have switched the filter on.
    if (bandwidth <= 0.0 && i < changeAt && i % 501 == 7) {
      w.x = std::nan("");
    }
    records.push_back(w);
  }
  return records;
}

TriggerSettings settingsOf(const StreamCase& c) {
  TriggerSettings settings;
  const TriggerType types[] = {TRIGGER_TYPE_EDGE, TRIGGER_TYPE_PULSE, TRIGGER_TYPE_TRACKING_EDGE,
                               TRIGGER_TYPE_TRACKING_PULSE};
  settings.type = types[static_cast<int>(c.kind)];
  settings.edge = c.edge;
  settings.level = c.level;
  settings.hysteresis = c.hysteresis;
  settings.bandwidth = c.bandwidth;
  settings.source = c.source;
  settings.holdoffCount = c.holdoffCount;
  settings.holdoffTime = c.holdoffTime;
  settings.delay = c.delay;
  settings.gridMode = c.gridMode;
  settings.pulseMin = 0.02;
  settings.pulseMax = 0.3;
  // Must follow the assignments of level and hysteresis, from which the thresholds are derived.
  settings.updateThresholds();
  return settings;
}

// The trigger refers to settings, which must outlive it and through which inEvents later changes
// the bandwidth.
std::unique_ptr<qvTrigger> triggerOf(Kind kind, TriggerSettings& settings) {
  switch (kind) {
  case Kind::edge:
    return std::make_unique<qvAnalogTrigger<qvDemodSample>>(timeBase, settings);
  case Kind::pulse:
    return std::make_unique<qvPulseTrigger<qvDemodSample>>(timeBase, settings);
  case Kind::trackingEdge:
    return std::make_unique<qvTrackingEdgeTrigger<qvDemodSample>>(timeBase, settings);
  default:
    return std::make_unique<qvTrackingPulseTrigger<qvDemodSample>>(timeBase, settings);
  }
}

/// The bits of a double, so that NaN compares equal to itself.
uint64_t bitsOf(double value) {
  // Comparing bits is also stricter than ==, since 0.0 and -0.0 differ.
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

struct Outcome {
  std::vector<std::pair<uint64_t, uint32_t>> events;
  /// Timestamp and value bits.
  std::vector<std::pair<uint64_t, uint64_t>> lowpass;
};

/// The decision of every sample from its filter output alone.
Outcome sampleBySample(const StreamCase& c, const std::vector<DemodWire>& records) {
  TriggerSettings settings = settingsOf(c);
  qvTrigger trigger(timeBase, settings);
  TriggerLowpass lowpass(timeBase, settings.bandwidth);
  LevelCrossing crossing;
  const bool pulse = c.kind == Kind::pulse || c.kind == Kind::trackingPulse;
  const bool tracking = c.kind == Kind::trackingEdge || c.kind == Kind::trackingPulse;
  TriggerQueue queue;
  Outcome outcome;
  for (size_t i = 0; i < records.size(); ++i) {
    if (i == changeAt) {
      // Takes effect before sample 2000 is filtered, the same point at which inEvents starts a new
      // event.
      settings.bandwidth = c.laterBandwidth;
    }
    const DemodWire& r = records[i];
    const double raw = c.source == TRIGGER_SIGNAL_R ? std::sqrt(r.x * r.x + r.y * r.y) : r.x;
    // A sample the filter does not accept yields neither a recorded output nor a decision.
    if (!lowpass.filter(r.timestamp, raw)) {
      continue;
    }
    const double filtered = lowpass.output();
    // Only outputs at counter 0 are recorded. This comes before the pre-trigger check, so the
    // low-pass record also covers the samples spent waiting.
    if (lowpass.outputCounter == 0) {
      outcome.lowpass.emplace_back(r.timestamp, bitsOf(filtered));
    }
    if (trigger.waitingForPreTrigger(r.timestamp)) {
      continue;
    }
    // Positive means above the level. A tracking trigger measures the raw signal from the filtered
    // baseline: raw 1.5, baseline 1.0 and level 0.3 give 0.2. The others compare the filtered
    // signal itself.
    const double difference = tracking ? raw - settings.level - filtered : filtered - settings.level;
    if (crossing.decide(trigger, pulse, settings.gridMode != 4, r.timestamp, difference,
                        tracking ? raw : filtered)) {
      // The time is read from the trigger because it may be interpolated between samples, while
      // the word is that of the sample that decided.
      outcome.events.emplace_back(trigger.lastTriggerTimestamp, r.trigger);
    }
  }
  return outcome;
}

/// The trigger fed events of `eventSize` records.
Outcome inEvents(const StreamCase& c, const std::vector<DemodWire>& records, size_t eventSize) {
  TriggerSettings settings = settingsOf(c);
  // Lifts the queue limit, which would otherwise end events early and depend on how the stream is
  // cut.
  settings.endless = true;
  auto trigger = triggerOf(c.kind, settings);
  TriggerHarness h;
  // Events end at the bandwidth change, where the module would apply it.
  for (size_t first = 0; first < records.size();) {
    if (first == changeAt) {
      settings.bandwidth = c.laterBandwidth;
    }
    // No event spans the change, so first lands exactly on changeAt. With 511 records per event
    // the fourth runs from 1533 to 2000 instead of 2044, and even the largest size gives two
    // events.
    const size_t end = std::min(first + eventSize, first < changeAt ? changeAt : records.size());
    Payload p;
    for (size_t i = first; i < end; ++i) {
      addDemod(p, records[i]);
    }
    h.feed(*trigger, VT_DEMOD_SAMPLE, static_cast<uint32_t>(end - first), p);
    first = end;
  }
  Outcome outcome;
  for (const auto& e : h.queue) {
    outcome.events.emplace_back(e.timestamp, e.tag);
  }
  for (const auto& s : trigger->lowpassSamples) {
    outcome.lowpass.emplace_back(s.timestamp, bitsOf(s.value));
  }
  return outcome;
}

TEST(FilteredTriggerStream, EqualsTheSampleWiseDecisionForEveryCutIntoEvents) {
  const std::vector<StreamCase> cases = {
      {"rising edge, hold-off time", Kind::edge, 1, 0.1, 0.1, 10.0, 10.0, TRIGGER_SIGNAL_X, 0, 0.05},
      {"both edges, hold-off count, wide band", Kind::edge, 3, 0.3, 0.4, 25.0, 25.0, TRIGGER_SIGNAL_X, 2},
      {"falling edge unfiltered through NaN", Kind::edge, 2, 0.2, 0.1, 0.0, 0.0},
      {"bandwidth change, exact grid", Kind::edge, 3, 0.2, 0.05, 10.0, 300.0, TRIGGER_SIGNAL_X, 0, 0.0, 0.0,
       4},
      {"filter switched on", Kind::edge, 1, 0.2, 0.05, 0.0, 10.0},
      {"magnitude after a pre-trigger wait", Kind::edge, 1, 0.6, 0.05, 10.0, 10.0, TRIGGER_SIGNAL_R, 0, 0.0,
       -0.7},
      {"pulses of both signs", Kind::pulse, 3, 0.2, 0.05, 40.0, 40.0},
      {"tracking edge", Kind::trackingEdge, 1, 0.3, 0.1, 2.0, 2.0},
      {"tracking pulse, hold-off", Kind::trackingPulse, 1, 0.3, 0.1, 2.0, 2.0, TRIGGER_SIGNAL_X, 1, 0.1},
  };
  for (const auto& c : cases) {
    const auto records = stream(c.bandwidth);
    const Outcome expected = sampleBySample(c, records);
    // Guards against a comparison of two empty or nearly empty results, which would pass without
    // testing anything.
    ASSERT_GE(expected.events.size(), 5u) << c.name;
    ASSERT_GE(expected.lowpass.size(), 50u) << c.name;
    for (size_t eventSize :
         {size_t{1}, size_t{2}, size_t{63}, size_t{64}, size_t{65}, size_t{511}, sampleCount}) {
      const Outcome actual = inEvents(c, records, eventSize);
      const std::string at = std::string(c.name) + ", events of " + std::to_string(eventSize);
      EXPECT_EQ(actual.events, expected.events) << at;
      EXPECT_EQ(actual.lowpass.size(), expected.lowpass.size()) << at;
      EXPECT_TRUE(actual.lowpass == expected.lowpass) << at;
    }
  }
}

} // namespace
} // namespace testing
} // namespace vextro
