// The edge trigger on streamed records: hysteresis, interpolated crossing
// times, the pre-trigger wait, level finding, the queue limit, the record
// types it reads, the recorded low-pass output, and a filtered edge trigger
// against scipy.signal.lfilter plus a crossing detector in numpy.

#include "../CoreNode/NumpyOracle.hpp"
#include "CoreNode/qvPwaWave.hpp"
#include "CoreTrigger/AnalogTriggers.hpp"
#include "ThrownMessage.hpp"
#include "TriggerTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using namespace triggers;

TriggerSettings edgeSettings(int64_t edge, double level, double hysteresis, uint32_t gridMode = 4) {
  TriggerSettings settings;
  settings.type = TRIGGER_TYPE_EDGE;
  settings.edge = edge;
  settings.level = level;
  settings.hysteresis = hysteresis;
  settings.gridMode = gridMode;
  settings.updateThresholds();
  return settings;
}

struct EdgeCase {
  int64_t edge;
  std::vector<double> values;
  std::vector<uint64_t> fired; // sample indices
};

TEST(AnalogTrigger, HysteresisDecidesWhichCrossingsFire) {
  const std::vector<EdgeCase> cases = {
      // The third value does not reach the re-arm threshold -0.1.
      {1, {-1, 1, -0.05, 1, -0.2, 1}, {1, 5}},
      {2, {1, -1, 0.05, -1, 0.2, -1}, {1, 5}},
      {3, {-1, 1, -1, 1}, {1, 2, 3}},
      // Both edges: wiggles inside the band after a crossing do not fire again.
      {3, {-1, 1, -0.05, 0.05, -0.05, 0.05, -1, 1}, {1, 2, 7}},
      {3, {1, -1, 0.05, -0.05, 0.05, 1, -1}, {1, 2, 6}},
      // An armed trigger at the level fires on the next value above it.
      {1, {-1, 0, 0.5}, {2}},
      // An unarmed trigger at the level arms on the upper side.
      {1, {0, 0.5, -1, 1}, {3}},
      // A value after NaN has no previous difference to cross from.
      {1, {std::nan(""), -1, std::nan(""), 1, -1, 1}, {5}},
  };
  for (const auto& c : cases) {
    TriggerSettings settings = edgeSettings(c.edge, 0.0, 0.1);
    qvAnalogTrigger<qvDemodSample> trigger(1e-3, settings);
    TriggerHarness h;
    h.feedDemods(trigger, evenly(1000, 10, c.values));
    std::vector<uint64_t> expected;
    for (uint64_t i : c.fired) {
      expected.push_back(1000 + 10 * i);
    }
    EXPECT_EQ(h.timestamps(), expected) << "edge " << c.edge << ", " << c.values.size() << " values";
  }
}

TEST(AnalogTrigger, CrossingTimeIsInterpolatedUnlessTheGridIsExact) {
  for (const auto& c : {std::make_pair(0u, uint64_t{102}), std::make_pair(4u, uint64_t{110})}) {
    TriggerSettings settings = edgeSettings(1, 0.0, 0.0, c.first);
    qvAnalogTrigger<qvDemodSample> trigger(1e-3, settings);
    EXPECT_EQ(trigger.interpolate, c.first != 4);
    TriggerHarness h;
    h.feedDemods(trigger, {{100, -1.0}, {110, 3.0}});
    EXPECT_EQ(h.timestamps(), std::vector<uint64_t>{c.second}) << "grid mode " << c.first;
  }
  // Falling, with the level away from 0: d goes from 1 to -1.
  TriggerSettings settings = edgeSettings(2, 0.5, 0.0, 0);
  qvAnalogTrigger<qvDemodSample> trigger(1e-3, settings);
  TriggerHarness h;
  h.feedDemods(trigger, {{1000, 1.5}, {1100, -0.5}});
  EXPECT_EQ(h.timestamps(), std::vector<uint64_t>{1050});
}

TEST(AnalogTrigger, HoldoffDropsConditionsAndPreTriggerBlocksTheStart) {
  TriggerSettings settings = edgeSettings(1, 0.0, 0.0);
  settings.holdoffTime = 0.025; // 25 ticks
  settings.delay = -0.01;       // 10 ticks after the first record
  qvAnalogTrigger<qvDemodSample> trigger(1e-3, settings);
  TriggerHarness h;
  // Rising crossings at 1005, 1015, 1025, 1035, 1045, 1055, ...
  std::vector<double> values;
  for (int i = 0; i < 14; ++i) {
    values.push_back(i % 2 == 0 ? -1.0 : 1.0);
  }
  h.feedDemods(trigger, evenly(1000, 5, values));
  // Records up to 1010 are ignored, so 1015 has nothing to cross from; 1025
  // fires, 1035 and 1045 are held off, 1055 fires, 1065 is held off.
  EXPECT_EQ(h.timestamps(), (std::vector<uint64_t>{1025, 1055}));
  EXPECT_EQ(trigger.skippedCount, 1u);
}

TEST(AnalogTrigger, QueueHoldsAtMostTheMaximumAndEndlessHasNoLimit) {
  std::vector<double> values;
  for (int i = 0; i < 20; ++i) {
    values.push_back(i % 2 == 0 ? -1.0 : 1.0);
  }
  TriggerSettings settings = edgeSettings(1, 0.0, 0.0);
  qvAnalogTrigger<qvDemodSample> trigger(1e-3, settings);
  TriggerHarness h;
  h.feedDemods(trigger, evenly(1000, 10, values), 3);
  EXPECT_EQ(h.timestamps(), (std::vector<uint64_t>{1010, 1030, 1050}));
  // Accepted events that find the queue full still count for hold-off.
  EXPECT_EQ(trigger.lastTriggerTimestamp, 1190u);
  h.feedDemods(trigger, evenly(2000, 10, values), 3);
  EXPECT_EQ(h.queue.size(), 3u);

  settings.endless = true;
  h.feedDemods(trigger, evenly(3000, 10, values), 3);
  EXPECT_EQ(h.queue.size(), 13u);
}

TEST(AnalogTrigger, IllegalSourceThrowsBeforeAnyStateChanges) {
  TriggerSettings settings = edgeSettings(1, 0.0, 0.0);
  settings.source = TRIGGER_SIGNAL_X;
  qvAnalogTrigger<qvAuxInSample> trigger(1e-3, settings);
  TriggerHarness h;
  Payload p;
  addAuxIn(p, 1000, -1.0, 1.0);
  addAuxIn(p, 1010, 1.0, 1.0);
  EXPECT_EQ(thrownMessage([&] { h.feed(trigger, VT_AUXIN_SAMPLE, 2, p); }), "Illegal source for auxin trigger.");
  EXPECT_EQ(trigger.lowpass.filterState.y1, 0.0);
  EXPECT_FALSE(trigger.crossing.hasPrevious);
  EXPECT_TRUE(trigger.firstEvaluation);
  EXPECT_TRUE(trigger.lowpassSamples.empty());
  // An empty event evaluates nothing, so nothing is refused.
  EXPECT_EQ(thrownMessage([&] { h.feed(trigger, VT_AUXIN_SAMPLE, 0, Payload()); }), "no exception");
}

TEST(AnalogTrigger, RecordCountBeyondTheReceivedBytesIsCorruptedData) {
  TriggerSettings settings = edgeSettings(1, 0.0, 0.0);
  qvAnalogTrigger<qvDemodSample> trigger(1e-3, settings);
  TriggerHarness h;
  EXPECT_EQ(thrownMessage([&] {
              h.feed(trigger, VT_DEMOD_SAMPLE, 3, demodSignal({{1000, -1.0}, {1010, 1.0}}));
            }),
            corruptedDataText);
  EXPECT_TRUE(h.queue.empty());
  EXPECT_FALSE(trigger.crossing.hasPrevious);
}

TEST(AnalogTrigger, EventsOfAnotherValueTypeAreIgnored) {
  TriggerSettings settings = edgeSettings(1, 0.0, 0.0);
  qvAnalogTrigger<qvDemodSample> trigger(1e-3, settings);
  TriggerHarness h;
  Payload p;
  addAuxIn(p, 1000, -1.0, -1.0);
  addAuxIn(p, 1010, 1.0, 1.0);
  h.feed(trigger, VT_AUXIN_SAMPLE, 2, p);
  EXPECT_TRUE(h.queue.empty());
  EXPECT_TRUE(trigger.lowpassSamples.empty());
}

TEST(AnalogTrigger, PlainNumbersTakeTheCallersTimestampTimedOnesTheirOwn) {
  TriggerSettings settings = edgeSettings(1, 0.0, 0.0);
  qvAnalogTrigger<double> doubles(1e-3, settings);
  qvAnalogTrigger<long> integers(1e-3, settings);
  TriggerHarness h;
  Payload untimedDoubles;
  untimedDoubles.add<double>(-1.0).add<double>(1.0);
  h.feed(doubles, VT_DOUBLE, 2, untimedDoubles, 1000, 500);
  Payload timedDoubles;
  timedDoubles.add<uint64_t>(600).add<double>(-1.0).add<uint64_t>(610).add<double>(1.0);
  h.feed(doubles, VT_DOUBLE_TS, 2, timedDoubles);
  Payload untimedIntegers;
  untimedIntegers.add<int64_t>(-3).add<int64_t>(3);
  h.feed(integers, VT_INTEGER, 2, untimedIntegers, 1000, 700);
  Payload timedIntegers;
  timedIntegers.add<uint64_t>(800).add<int64_t>(-3).add<uint64_t>(820).add<int64_t>(3);
  h.feed(integers, VT_INTEGER_TS, 2, timedIntegers);
  EXPECT_EQ(h.timestamps(), (std::vector<uint64_t>{500, 610, 700, 820}));
}

TEST(AnalogTrigger, QueuedWordIsTheRecordsTriggerFieldWhereItHasOne) {
  TriggerSettings settings = edgeSettings(1, 0.5, 0.0);
  TriggerHarness h;

  qvAnalogTrigger<qvDemodSample> demod(1e-3, settings);
  Payload d;
  addDemod(d, {1000, 0.0, 0.0, 0, 0, 0, 0x11});
  addDemod(d, {1010, 1.0, 0.0, 0, 0, 0, 0x22});
  h.feed(demod, VT_DEMOD_SAMPLE, 2, d);

  settings.source = TRIGGER_SIGNAL_R;
  qvAnalogTrigger<CoreImpedanceSample> impedance(1e-3, settings);
  Payload z;
  addImpedance(z, {2000, 0.3, 0.3, 0, 0, 0, 0x33});
  addImpedance(z, {2010, 0.6, -0.8, 0, 0, 0, 0x44});
  h.feed(impedance, VT_IMPEDANCE_SAMPLE, 2, z);

  settings.source = TRIGGER_SIGNAL_AUX1;
  qvAnalogTrigger<qvAuxInSample> auxin(1e-3, settings);
  Payload a;
  addAuxIn(a, 3000, 9.0, 0.0);
  addAuxIn(a, 3010, 9.0, 1.0);
  h.feed(auxin, VT_AUXIN_SAMPLE, 2, a);

  EXPECT_EQ(h.timestamps(), (std::vector<uint64_t>{1010, 2010, 3010}));
  EXPECT_EQ(h.tags(), (std::vector<uint32_t>{0x22, 0x44, 0}));
}

TEST(AnalogTrigger, RecordsTheLowpassOutputEveryDecimationthSample) {
  TriggerSettings settings = edgeSettings(1, 0.0, 0.0);
  qvAnalogTrigger<qvDemodSample> passThrough(1e-3, settings);
  TriggerHarness h;
  h.feedDemods(passThrough, evenly(1000, 1, {0.5, 0.25, -0.125}));
  ASSERT_EQ(passThrough.lowpassSamples.size(), 3u);
  EXPECT_EQ(passThrough.lowpassSamples[2].timestamp, 1002u);
  EXPECT_EQ(passThrough.lowpassSamples[2].value, -0.125);

  settings.bandwidth = 10.0; // decimation 12 at one sample per millisecond
  qvAnalogTrigger<qvDemodSample> filtered(1e-3, settings);
  h.feedDemods(filtered, evenly(1000000, 1, std::vector<double>(1000, 1.0)));
  ASSERT_GT(filtered.lowpassSamples.size(), 10u);
  for (size_t i = 1; i < filtered.lowpassSamples.size(); ++i) {
    EXPECT_EQ(filtered.lowpassSamples[i].timestamp - filtered.lowpassSamples[i - 1].timestamp, 12u);
  }
  EXPECT_NEAR(filtered.lowpassSamples.back().value, 1.0, 1e-9);
}

TEST(AnalogTrigger, FindsTheLevelOfTheFilteredSignalInsteadOfFiring) {
  TriggerSettings settings = edgeSettings(3, 0.0, 0.0);
  settings.findLevel = true;
  qvAnalogTrigger<qvDemodSample> trigger(1e-3, settings);
  std::vector<double> values;
  for (int i = 0; i < 150; ++i) {
    values.push_back(i % 2 == 0 ? 1.0 : 3.0);
  }
  TriggerHarness h;
  h.feedDemods(trigger, evenly(1000, 1, values));
  EXPECT_TRUE(h.queue.empty());
  EXPECT_TRUE(trigger.levelFound);
  EXPECT_DOUBLE_EQ(trigger.foundLevel, 2.0);
  EXPECT_DOUBLE_EQ(trigger.foundHysteresis, 0.4);
}

TEST(AnalogTrigger, FilteredEdgeFiresWhereLfilterOutputCrossesTheLevel) {
  // 2 Hz sine with strong noise at 1 kHz; a 10 Hz low-pass leaves one clean
  // rising crossing per period.
  std::vector<double> x;
  for (size_t i = 0; i < 3000; ++i) {
    const double noise = static_cast<double>((i * 2654435761u) % 1000) / 1000.0 - 0.5;
    x.push_back(std::sin(2.0 * M_PI * 2.0 * static_cast<double>(i) * 1e-3) + 1.2 * noise);
  }
  TriggerSettings settings = edgeSettings(1, 0.1, 0.0);
  settings.bandwidth = 10.0;
  qvAnalogTrigger<qvDemodSample> trigger(1e-3, settings);
  TriggerHarness h;
  const uint64_t first = 1000000;
  h.feedDemods(trigger, evenly(first, 1, x));

  // The filter's sixth sample primes it; its output is valid from the 54th
  // on, and the first valid value has no predecessor to cross from.
  const auto crossings = numpyEvaluate(
      "(lambda s: (lambda ba: (lambda y: np.flatnonzero((y[47:-1] - 0.1 <= 0) & (y[48:] - 0.1 > 0)) + 54)"
      "(s.lfilter(ba[0], ba[1], a[0][6:], zi=s.lfiltic(ba[0], ba[1], [a[0][5], 0.0], [a[0][5], a[0][4]]))[0]))"
      "(s.butter(2, 0.02)))(__import__('scipy.signal').signal)",
      {x});
  std::vector<uint64_t> expected;
  for (double i : crossings) {
    expected.push_back(first + static_cast<uint64_t>(i));
  }
  ASSERT_GE(expected.size(), 5u);
  EXPECT_EQ(h.timestamps(), expected);
}

TEST(AnalogTrigger, PeriodicWaveformRecordsNeverFire) {
  TriggerSettings settings = edgeSettings(3, 0.0, 0.0);
  qvAnalogTrigger<qvPwaWave> trigger(1e-3, settings);
  TriggerHarness h;
  Payload p;
  p.resize(48 + 32);
  h.feed(trigger, VT_PWA_WAVE, 1, p);
  EXPECT_TRUE(h.queue.empty());
}

} // namespace
} // namespace testing
} // namespace vextro
