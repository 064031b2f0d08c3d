// The edge trigger on scope records: raw samples in each record's own
// format and channel layout, absolute sample timestamps, the first record of
// an event only, the queue limit and level finding.

#include "CoreNode/qvScopeWave.hpp"
#include "CoreTrigger/AnalogTriggers.hpp"
#include "TriggerTestSupport.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using namespace triggers;

// Runs the edge trigger on hand-packed scope records and checks the timestamps at which raw
// samples cross the level. A ScopeShot describes the header, scopeRecord packs it with the samples
// behind it, and evaluateShot feeds the result to a fresh trigger, so no state passes from one
// shot to the next. The value type goes both into the shot, where it selects the header layout,
// and into the feed, where it tells the trigger how to read it; the two must agree.
struct ScopeShot {
  uint32_t valueType;
  // 0 goes with int16, 1 with int32 and 2 with float samples; adding 4 interleaves the channels.
  uint8_t format;
  std::array<uint8_t, 4> enable;
  uint64_t timestamp;
  double dt;
  // Samples per channel, so two enabled channels need twice as many values.
  uint32_t samplecount;
};

/// The record's header packed at its wire offsets, the samples behind it.
template <class S> Payload scopeRecord(const ScopeShot& shot, const std::vector<S>& samples) {
  Payload p;
  size_t header = 24;
  if (shot.valueType == VT_SCOPE_WAVE_OLD) {
    p.put<double>(0, shot.dt).put<uint32_t>(8, 0).put<uint32_t>(12, 0).put<uint32_t>(16, 0);
    p.put<uint32_t>(20, shot.samplecount);
  } else {
    p.put<uint64_t>(0, shot.timestamp).put<uint64_t>(8, 0).put<double>(16, shot.dt);
    for (size_t c = 0; c < 4; ++c) {
      p.put<uint8_t>(24 + c, shot.enable[c]);
    }
    // These fields end at 84 + 4 = 88 bytes, already the full VT_SCOPE_WAVE header. The resize
    // below matters for VT_SCOPE_WAVE_EX, whose samples start at 376.
    p.put<uint8_t>(83, shot.format).put<uint32_t>(84, shot.samplecount);
    header = shot.valueType == VT_SCOPE_WAVE_EX ? 376 : 88;
    p.resize(header);
  }
  for (S s : samples) {
    p.add<S>(s);
  }
  return p;
}

TriggerSettings risingAt(double level) {
  TriggerSettings settings;
  settings.type = TRIGGER_TYPE_EDGE;
  settings.edge = TRIGGER_EDGE_RISING;
  settings.level = level;
  // Keeps events on the exact sample timestamps; with interpolation they would fall between
  // samples and the expected ticks would not hold.
  settings.gridMode = 4;
  settings.updateThresholds();
  return settings;
}

// Takes settings by value because the trigger refers to them: the copy lives as long as the
// trigger, and the caller's settings stay untouched.
std::vector<uint64_t> evaluateShot(TriggerSettings settings, const Payload& record, uint32_t valueType,
                                   uint32_t count = 1, uint64_t maximum = 100) {
  qvAnalogTrigger<qvScopeWave> trigger(1e-3, settings);
  TriggerHarness h;
  h.feed(trigger, valueType, count, record, maximum);
  return h.timestamps();
}

TEST(ScopeTrigger, SamplesInTheirOwnFormatAtAbsoluteTimestamps) {
  const std::array<uint8_t, 4> one = {1, 0, 0, 0};
  const std::array<uint8_t, 4> two = {1, 1, 0, 0};
  // One tick per sample for dt 1 ms; the first sample lies samplecount ticks before the record's timestamp.
  const ScopeShot int16Shot{VT_SCOPE_WAVE, 0, one, 10000, 1e-3, 8};
  EXPECT_EQ(evaluateShot(risingAt(0.0),
                         scopeRecord<int16_t>(int16Shot, {-100, 100, -100, 100, -100, 100, -100, 100}),
                         VT_SCOPE_WAVE),
            (std::vector<uint64_t>{9993, 9995, 9997, 9999}));

  // At 2 ms a sample spans 2 ticks, so the first lies at 20000 - 4 * 2 = 19992. The samples 0.5
  // and 0.75, at indices 1 and 3, rise above 0.25 at 19994 and 19998.
  const ScopeShot floatShot{VT_SCOPE_WAVE_EX, 2, one, 20000, 2e-3, 4};
  EXPECT_EQ(evaluateShot(risingAt(0.25), scopeRecord<float>(floatShot, {-0.5f, 0.5f, 0.0f, 0.75f}),
                         VT_SCOPE_WAVE_EX),
            (std::vector<uint64_t>{19994, 19998}));

  const ScopeShot int32Shot{VT_SCOPE_WAVE, 1, one, 30000, 1e-3, 4};
  EXPECT_EQ(evaluateShot(risingAt(50000.0), scopeRecord<int32_t>(int32Shot, {-100000, 100000, 40000, 60000}),
                         VT_SCOPE_WAVE),
            (std::vector<uint64_t>{29997, 29999}));

  // Two channels: blocks of samplecount each, or interleaved (format bit 2).
  const ScopeShot blocks{VT_SCOPE_WAVE, 0, two, 40000, 1e-3, 4};
  EXPECT_EQ(evaluateShot(risingAt(0.0), scopeRecord<int16_t>(blocks, {-1, 1, -1, 1, -5, 5, -5, 5}),
                         VT_SCOPE_WAVE),
            (std::vector<uint64_t>{39997, 39999}));
  // The first channel reads -1, 1, 1, 1 and rises once, at 39996 + 1. The second reads 5, 5, -5, 5
  // and would have fired at 39999.
  const ScopeShot interleaved{VT_SCOPE_WAVE, 4, two, 40000, 1e-3, 4};
  EXPECT_EQ(evaluateShot(risingAt(0.0), scopeRecord<int16_t>(interleaved, {-1, 5, 1, 5, 1, -5, 1, 5}),
                         VT_SCOPE_WAVE),
            (std::vector<uint64_t>{39997}));

  // The old format has no timestamps: samples count from 0.
  const ScopeShot old{VT_SCOPE_WAVE_OLD, 0, one, 0, 1e-3, 4};
  EXPECT_EQ(evaluateShot(risingAt(0.0), scopeRecord<int16_t>(old, {-3, 3, -3, 3}), VT_SCOPE_WAVE_OLD),
            (std::vector<uint64_t>{1, 3}));
}

TEST(ScopeTrigger, OnlyTheFirstRecordCountsAndAFullQueueEndsIt) {
  const ScopeShot shot{VT_SCOPE_WAVE, 0, {1, 0, 0, 0}, 10000, 1e-3, 8};
  Payload twoRecords = scopeRecord<int16_t>(shot, {-1, 1, -1, 1, -1, 1, -1, 1});
  const Payload second = scopeRecord<int16_t>(shot, {-9, 9, -9, 9, -9, 9, -9, 9});
  twoRecords.addBytes(second.bytes().data(), second.size());
  // Each record alone has four rises, so evaluating both would give eight.
  EXPECT_EQ(evaluateShot(risingAt(0.0), twoRecords, VT_SCOPE_WAVE, 2).size(), 4u);
  EXPECT_EQ(evaluateShot(risingAt(0.0), twoRecords, VT_SCOPE_WAVE, 2, 2), (std::vector<uint64_t>{9993, 9995}));
}

TEST(ScopeTrigger, ShortRecordIsCorruptedData) {
  const ScopeShot shot{VT_SCOPE_WAVE, 0, {1, 0, 0, 0}, 10000, 1e-3, 8};
  TriggerSettings settings = risingAt(0.0);
  qvAnalogTrigger<qvScopeWave> trigger(1e-3, settings);
  TriggerHarness h;
  // The header announces 8 samples, 16 bytes, and only 6 bytes follow. The check must come before
  // evaluation, because the step from -1 to 1 would otherwise queue an event.
  EXPECT_ANY_THROW(h.feed(trigger, VT_SCOPE_WAVE, 1, scopeRecord<int16_t>(shot, {-1, 1, -1})));
  EXPECT_TRUE(h.queue.empty());
}

TEST(ScopeTrigger, FindsTheLevelOfTheRawSamples) {
  std::vector<int16_t> samples;
  for (int i = 0; i < 150; ++i) {
    // Half the samples are -100 and half 300, so the mean and the midpoint are both 100. The
    // expected hysteresis of 80 is a fifth of the span of 400.
    samples.push_back(i % 2 == 0 ? -100 : 300);
  }
  TriggerSettings settings = risingAt(0.0);
  settings.edge = 3;
  settings.findLevel = true;
  qvAnalogTrigger<qvScopeWave> trigger(1e-3, settings);
  TriggerHarness h;
  h.feed(trigger, VT_SCOPE_WAVE, 1, scopeRecord<int16_t>({VT_SCOPE_WAVE, 0, {1, 0, 0, 0}, 1000, 1e-3, 150}, samples));
  EXPECT_TRUE(h.queue.empty());
  EXPECT_TRUE(trigger.levelFound);
  EXPECT_DOUBLE_EQ(trigger.foundLevel, 100.0);
  EXPECT_DOUBLE_EQ(trigger.foundHysteresis, 80.0);
}

} // namespace
} // namespace testing
} // namespace vextro
