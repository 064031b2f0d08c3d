// Pulse triggers (a crossing that ends a pulse of a width in the window) and
// tracking triggers (decisions relative to a low-pass baseline that follows
// slow drifts).

#include "CoreTrigger/AnalogTriggers.hpp"
#include "TriggerTestSupport.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vextro {
namespace testing {
namespace {

using namespace triggers;

TriggerSettings pulseSettings(int64_t edge, double level, double hysteresis) {
  TriggerSettings settings;
  settings.type = TRIGGER_TYPE_PULSE;
  settings.edge = edge;
  settings.level = level;
  settings.hysteresis = hysteresis;
  settings.gridMode = 4;
  settings.pulseMin = 0.01;
  settings.pulseMax = 0.03;
  settings.updateThresholds();
  return settings;
}

/// `base` with pulses of `height` (start index, length in samples).
std::vector<double> pulses(size_t n, double base, double height,
                           const std::vector<std::pair<size_t, size_t>>& at) {
  std::vector<double> values(n, base);
  for (const auto& p : at) {
    for (size_t i = p.first; i < p.first + p.second; ++i) {
      values[i] = height;
    }
  }
  return values;
}

TEST(PulseTrigger, FiresAtTheEndOfPulsesInTheWidthWindow) {
  // Pulses of 5, 20 and 50 ms at one sample per millisecond; the window is (10, 30] ms.
  const std::vector<std::pair<size_t, size_t>> at = {{10, 5}, {25, 20}, {55, 50}};
  struct Case {
    int64_t edge;
    double base;
    double height;
  };
  for (const Case& c : {Case{1, 0.0, 1.0}, Case{2, 1.0, 0.0}}) {
    TriggerSettings settings = pulseSettings(c.edge, 0.5, 0.1);
    qvPulseTrigger<qvDemodSample> trigger(1e-3, settings);
    TriggerHarness h;
    h.feedDemods(trigger, evenly(1000000, 1, pulses(120, c.base, c.height, at)));
    EXPECT_EQ(h.timestamps(), std::vector<uint64_t>{1000000 + 45}) << "edge " << c.edge;
  }
}

TEST(PulseTrigger, APulseWhoseStartWasNotSeenDoesNotFire) {
  TriggerSettings settings = pulseSettings(2, 0.5, 0.1);
  qvPulseTrigger<qvDemodSample> trigger(1e-3, settings);
  TriggerHarness h;
  // Low from the first sample for 20 ms, then high: the negative pulse began unseen.
  h.feedDemods(trigger, evenly(1000000, 1, pulses(40, 1.0, 0.0, {{0, 20}})));
  EXPECT_TRUE(h.queue.empty());
}

TEST(PulseTrigger, WigglesAroundTheLevelDoNotEndAPulseTwice) {
  TriggerSettings settings = pulseSettings(3, 0.5, 0.2);
  settings.pulseMax = 1.0;
  qvPulseTrigger<qvDemodSample> trigger(1e-3, settings);
  TriggerHarness h;
  std::vector<double> values = pulses(100, 0.0, 1.0, {{10, 20}});
  // After the pulse ends, the signal hovers inside the band around the level.
  for (size_t i = 30; i < 60; ++i) {
    values[i] = i % 2 == 0 ? 0.45 : 0.55;
  }
  h.feedDemods(trigger, evenly(1000000, 1, values));
  EXPECT_EQ(h.timestamps(), std::vector<uint64_t>{1000000 + 30});
}

/// A slow ramp of 0.5 per second at one sample per millisecond, with pulses of +1.
std::vector<double> driftWithPulses(const std::vector<std::pair<size_t, size_t>>& at) {
  std::vector<double> values = pulses(3000, 0.0, 1.0, at);
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] += 0.0005 * static_cast<double>(i);
  }
  return values;
}

TEST(TrackingEdgeTrigger, FollowsTheDriftAndFiresOnTheStep) {
  TriggerSettings settings;
  settings.type = TRIGGER_TYPE_TRACKING_EDGE;
  settings.level = 0.5;
  settings.hysteresis = 0.1;
  settings.bandwidth = 1.0;
  settings.gridMode = 4;
  settings.updateThresholds();
  const auto values = driftWithPulses({{2000, 20}});

  qvTrackingEdgeTrigger<qvDemodSample> tracking(1e-3, settings);
  TriggerHarness h;
  h.feedDemods(tracking, evenly(1000000, 1, values));
  EXPECT_EQ(h.timestamps(), std::vector<uint64_t>{1000000 + 2000});
  // The recorded baseline is the filter output, below the drifting signal.
  ASSERT_FALSE(tracking.lowpassSamples.empty());
  EXPECT_LT(tracking.lowpassSamples.back().value, values.back());
  EXPECT_GT(tracking.lowpassSamples.back().value, values.back() - 0.5);

  // The plain edge trigger fires where the drift itself crosses the level.
  settings.type = TRIGGER_TYPE_EDGE;
  qvAnalogTrigger<qvDemodSample> plain(1e-3, settings);
  TriggerHarness p;
  p.feedDemods(plain, evenly(1000000, 1, values));
  ASSERT_FALSE(p.queue.empty());
  EXPECT_LT(p.timestamps().front(), 1000000 + 2000u);
}

TEST(TrackingPulseTrigger, FiresAtTheEndOfAPulseOnTheDriftingBaseline) {
  TriggerSettings settings = pulseSettings(1, 0.5, 0.1);
  settings.type = TRIGGER_TYPE_TRACKING_PULSE;
  settings.bandwidth = 1.0;
  settings.source = TRIGGER_SIGNAL_AUX0;
  qvTrackingPulseTrigger<qvAuxInSample> trigger(1e-3, settings);
  const auto values = driftWithPulses({{1500, 5}, {2000, 20}});
  Payload p;
  for (size_t i = 0; i < values.size(); ++i) {
    addAuxIn(p, 1000000 + i, values[i], -values[i]);
  }
  TriggerHarness h;
  h.feed(trigger, VT_AUXIN_SAMPLE, static_cast<uint32_t>(values.size()), p);
  EXPECT_EQ(h.timestamps(), std::vector<uint64_t>{1000000 + 2020});
  EXPECT_EQ(h.tags(), std::vector<uint32_t>{0});
}

} // namespace
} // namespace testing
} // namespace vextro
