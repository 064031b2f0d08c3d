// The state every trigger shares: hold-off, the pre-trigger wait, level
// finding, the queue limit, and the value a record gives for each source.

#include "CoreTrigger/qvTrigger.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vextro {
namespace testing {
namespace {

// One call of accept and the answer expected from it.
struct Step {
  uint64_t timestamp;
  bool accepted;
};

// The order of the steps matters, because each call changes the hold-off state that the next one
// is judged by. Record time and trigger time are the same here.
void expectAcceptance(qvTrigger& trigger, const std::vector<Step>& steps) {
  for (const auto& step : steps) {
    EXPECT_EQ(trigger.accept(step.timestamp, step.timestamp), step.accepted) << "at " << step.timestamp;
  }
}

// Two triggers must be skipped and more than 10 ticks must pass. At 200 and 300 the time is long
// over but the count is not, so 400 is the next accepted one. Skips at 402 and 403 count although
// the time is still running.
TEST(TriggerHoldoff, CountAndTimeMustBothHavePassed) {
  TriggerSettings settings;
  settings.holdoffCount = 2;
  settings.holdoffTime = 0.01; // 10 ticks
  qvTrigger trigger(1e-3, settings);
  expectAcceptance(trigger, {{100, true},
                             {200, false}, // time passed, count not
                             {300, false},
                             {400, true},
                             {402, false},
                             {403, false},
                             {410, false}, // count passed, 10 ticks are not more than 10
                             {411, true}});
  EXPECT_EQ(trigger.lastTriggerTimestamp, 411u);
  // Accepting a trigger starts the count again from 0.
  EXPECT_EQ(trigger.skippedCount, 0u);
}

// The elapsed time must exceed the hold-off, so even with 0 a trigger has to be at least one tick
// later.
TEST(TriggerHoldoff, ZeroTimeRejectsTheSameTimestamp) {
  TriggerSettings settings;
  qvTrigger trigger(1e-3, settings);
  expectAcceptance(trigger, {{100, true}, {100, false}, {101, true}});
}

// The first trigger is accepted whatever the settings hold. After it, a negative value in either
// setting blocks for good, even 100000 s later.
TEST(TriggerHoldoff, NegativeSettingsOnlyEverAcceptTheFirst) {
  // The explicit int64_t gives both pairs the same type, which the braced list needs for its
  // deduction.
  for (const auto& set : {std::make_pair(int64_t{-1}, 0.0), std::make_pair(int64_t{0}, -0.5)}) {
    TriggerSettings settings;
    settings.holdoffCount = set.first;
    settings.holdoffTime = set.second;
    qvTrigger trigger(1e-3, settings);
    expectAcceptance(trigger, {{100, true}, {1000, false}, {100000000, false}});
  }
}

// Hold-off runs from the stored trigger time 102, not from the record at 110. Record 113 is 11
// ticks after 102 and passes, while counting from 110 would leave 3 ticks and reject it.
TEST(TriggerHoldoff, InterpolatedTriggerTimeIsKeptButRecordTimeDecides) {
  TriggerSettings settings;
  settings.holdoffTime = 0.01;
  qvTrigger trigger(1e-3, settings);
  ASSERT_TRUE(trigger.accept(110, 102));
  EXPECT_EQ(trigger.lastTriggerTimestamp, 102u);
  EXPECT_FALSE(trigger.accept(112, 112)); // 10 ticks after 102
  EXPECT_TRUE(trigger.accept(113, 113));
}

// The delay of -0.01 s is 10 ticks, counted from the first record seen, 1000. 1010 is still
// blocked and 1011 is the first to pass. The wait then ends for good, so even the earlier
// timestamp 1002 is let through.
TEST(TriggerPreTrigger, BlocksRecordsUpToTheDelayAfterTheFirst) {
  TriggerSettings settings;
  settings.delay = -0.01;
  qvTrigger trigger(1e-3, settings);
  EXPECT_TRUE(trigger.waitingForPreTrigger(1000));
  settings.delay = 0.0; // read only at the first call
  EXPECT_TRUE(trigger.waitingForPreTrigger(1005));
  EXPECT_TRUE(trigger.waitingForPreTrigger(1010));
  EXPECT_FALSE(trigger.waitingForPreTrigger(1011));
  EXPECT_FALSE(trigger.waitingForPreTrigger(1002));
}

TEST(TriggerPreTrigger, NoWaitWithoutNegativeDelay) {
  TriggerSettings settings;
  settings.delay = 0.002;
  qvTrigger trigger(1e-3, settings);
  EXPECT_FALSE(trigger.waitingForPreTrigger(1000));
  // The first call has settled the question, so later records no longer depend on the delay.
  EXPECT_FALSE(trigger.preTriggerPending);
}

// `type` and `edge` are settings; `level` and `hysteresis` are the results expected from them.
struct LevelCase {
  int64_t type;
  int64_t edge;
  double level;
  double hysteresis;
};

// The samples span 1 to 3. Types 1 and 3 take the middle, (1 + 3) / 2 = 2, while 4 and 7 expect
// level 0. The hysteresis is a tenth of the span, 0.2, for a single edge and twice that for both
// edges.
TEST(TriggerLevelFinding, LevelAndHysteresisFromATenthOfASecond) {
  const std::vector<LevelCase> cases = {
      {1, 3, 2.0, 0.4}, {1, 1, 2.0, 0.2}, {3, 2, 2.0, 0.2}, {4, 3, 0.0, 0.4}, {7, 1, 0.0, 0.2},
  };
  for (const auto& c : cases) {
    TriggerSettings settings;
    settings.type = c.type;
    settings.edge = c.edge;
    qvTrigger trigger(1e-3, settings); // 0.1 s = 100 ticks
    const double values[] = {2.0, 1.0, 3.0, 2.5};
    // These 101 samples cover exactly 100 ticks, which is not enough. The sample at 5101 is the
    // first beyond the window and completes the search, which makes 102 in the count.
    for (uint64_t t = 0; t <= 100; ++t) {
      trigger.measureLevel(5000 + t, values[t % 4]);
    }
    EXPECT_FALSE(trigger.levelFound) << c.type << "/" << c.edge;
    trigger.measureLevel(5101, 2.0);
    EXPECT_TRUE(trigger.levelFound);
    EXPECT_DOUBLE_EQ(trigger.foundLevel, c.level) << c.type << "/" << c.edge;
    EXPECT_DOUBLE_EQ(trigger.foundHysteresis, c.hysteresis) << c.type << "/" << c.edge;
    EXPECT_EQ(trigger.levelSampleCount, 102u);
  }
}

// The return value tells that the queue is full: adding the second of two returns true already.
// The third call returns true as well but adds nothing, so the last tag stays 2.
TEST(TriggerQueueLimit, NeverBeyondTheMaximumUnlessEndless) {
  TriggerSettings settings;
  qvTrigger trigger(1e-3, settings);
  TriggerQueue queue;
  // queueTrigger stamps its entries with this member, so it is set here in place of an accepted
  // trigger.
  trigger.lastTriggerTimestamp = 7;
  EXPECT_FALSE(trigger.queueTrigger(queue, 2, 1));
  EXPECT_TRUE(trigger.queueTrigger(queue, 2, 2));
  EXPECT_TRUE(trigger.queueTrigger(queue, 2, 3));
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue.back().tag, 2u);
  EXPECT_EQ(queue.back().timestamp, 7u);

  settings.endless = true;
  // In endless mode the maximum is ignored: a third entry goes in and the queue is not reported
  // full.
  EXPECT_FALSE(trigger.queueTrigger(queue, 2, 4));
  EXPECT_EQ(queue.size(), 3u);
}

TEST(TriggerValues, DemodulatorSources) {
  TriggerSettings settings;
  qvTrigger trigger(1e-3, settings);
  qvDemodSample s;
  s.x = 3.0;
  s.y = -4.0;
  s.frequency = 1e6;
  s.phase = 0.25;
  // All bits set shows that the word is converted as unsigned, to 4294967295 and not to -1.
  s.dio = 0xFFFFFFFFu;
  s.auxin0 = 1.5;
  s.auxin1 = -2.5;
  const std::vector<std::pair<int64_t, double>> cases = {
      {0, 3.0}, {1, -4.0}, {2, 5.0}, {3, std::atan2(-4.0, 3.0)}, {4, 1e6},
      {5, 0.25}, {6, 1.5}, {7, -2.5}, {8, 4294967295.0},
  };
  for (const auto& c : cases) {
    settings.source = c.first;
    EXPECT_DOUBLE_EQ(trigger.getDemodSampleValue(s), c.second) << c.first;
  }
  // signalIndexFromNode returns 9 for counter values and 254 for hardware triggers; neither can be
  // read as a number from a demodulator record.
  for (int64_t source : {9, 254, -1}) {
    settings.source = source;
    EXPECT_EQ(thrownMessage([&] { trigger.getDemodSampleValue(s); }), "Illegal source for demodulator trigger.");
  }
}

// Sources 6 and 7 read the two parameters on impedance records and the two channels on aux-in
// records. The flags have no source, so 8 is refused although demodulator records use it for dio.
TEST(TriggerValues, ImpedanceAndAuxInSources) {
  TriggerSettings settings;
  qvTrigger trigger(1e-3, settings);
  CoreImpedanceSample z;
  z.realz = -6.0;
  z.imagz = 8.0;
  z.frequency = 1e3;
  z.phase = -0.5;
  z.flags = 3;
  z.param0 = 0.125;
  z.param1 = 4.0;
  const std::vector<std::pair<int64_t, double>> cases = {
      {0, -6.0}, {1, 8.0}, {2, 10.0}, {3, std::atan2(8.0, -6.0)}, {4, 1e3}, {5, -0.5}, {6, 0.125}, {7, 4.0},
  };
  for (const auto& c : cases) {
    settings.source = c.first;
    EXPECT_DOUBLE_EQ(trigger.getImpedanceSampleValue(z), c.second) << c.first;
  }
  settings.source = 8;
  EXPECT_EQ(thrownMessage([&] { trigger.getImpedanceSampleValue(z); }), "Illegal source for impedance trigger.");

  qvAuxInSample a;
  a.ch0 = 0.75;
  a.ch1 = -0.75;
  settings.source = 6;
  EXPECT_EQ(trigger.getAuxInSampleValue(a), 0.75);
  settings.source = 7;
  EXPECT_EQ(trigger.getAuxInSampleValue(a), -0.75);
  for (int64_t source : {0, 2, 8, -2}) {
    settings.source = source;
    EXPECT_EQ(thrownMessage([&] { trigger.getAuxInSampleValue(a); }), "Illegal source for auxin trigger.");
  }
}

// Bit 0 of the edge sets the low threshold to -hysteresis and bit 1 sets the high one to
// +hysteresis; without its bit a threshold is 0. Edge 3 has both bits and gives -0.3 and 0.3.
TEST(TriggerSettingsThresholds, FollowTheEdgeBits) {
  TriggerSettings settings;
  settings.hysteresis = 0.3;
  const std::vector<std::tuple<int64_t, double, double>> cases = {
      {1, -0.3, 0.0}, {2, 0.0, 0.3}, {3, -0.3, 0.3}};
  for (const auto& c : cases) {
    settings.edge = std::get<0>(c);
    // The thresholds are stored values, so a changed edge or hysteresis takes effect with this
    // call.
    settings.updateThresholds();
    EXPECT_EQ(settings.lowThreshold, std::get<1>(c));
    EXPECT_EQ(settings.highThreshold, std::get<2>(c));
  }
}

} // namespace
} // namespace testing
} // namespace vextro
