// Hardware, digital, event-count and change triggers: the conditions of each
// kind on every record type it reads, the queued words, the queue limit, and
// the level-finding and pre-trigger prologue.

#include "CoreTrigger/DiscreteTriggers.hpp"
#include "ThrownMessage.hpp"
#include "TriggerTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <typeinfo>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using namespace triggers;

// Checks which records make a hardware, digital, event-count or change trigger queue an event, and
// with what word. Each test fills a TriggerSettings, builds a trigger on it, encodes records into
// a Payload and feeds them through a TriggerHarness, whose queue is then compared. Expected events
// are written as record indices, which at() turns into timestamps using the same start and spacing
// as the record builders. A trigger refers to the caller's settings and remembers the previous
// record, so fields changed between feeds take effect and state carries over to the next feed.
constexpr uint64_t first = 1000;
// A timestamp names its record: index 3 is 1000 + 10 * 3 = 1030.
constexpr uint64_t step = 10;

std::vector<uint64_t> at(const std::vector<uint64_t>& indices) {
  std::vector<uint64_t> result;
  for (uint64_t i : indices) {
    result.push_back(first + step * i);
  }
  return result;
}

/// Records of T whose trigger field (or dio word, for DIO records) holds the words.
template <class T> Payload wordRecords(const std::vector<uint32_t>& words, tickType start = first) {
  Payload p;
  for (size_t i = 0; i < words.size(); ++i) {
    const tickType t = start + step * i;
    if constexpr (std::is_same<T, qvDemodSample>::value) {
      // Bits 4 to 7 of the dio word are flipped so that it differs from the trigger word. A 7 is
      // stored as 0xF7 beside the real 7, and a trigger that queued the wrong field fails the tag
      // comparison.
      addDemod(p, {t, 0, 0, 0, 0, words[i] ^ 0xF0u, words[i]});
    } else if constexpr (std::is_same<T, CoreImpedanceSample>::value) {
      addImpedance(p, {t, 0, 0, 0, 0, words[i] ^ 0xF0u, words[i]});
    } else if constexpr (std::is_same<T, CoreCounterSample>::value) {
      addCounter(p, t, static_cast<int32_t>(i), words[i]);
    } else if constexpr (std::is_same<T, CoreTriggerSample>::value) {
      addTriggerSample(p, t, words[i]);
    } else {
      addDio(p, t, words[i]);
    }
  }
  return p;
}

// Must choose the value type of the layout that wordRecords writes for the same T, because feed()
// gets the two separately. In both, the last branch takes the remaining type as DIO.
template <class T> uint32_t valueTypeOf() {
  if constexpr (std::is_same<T, qvDemodSample>::value) {
    return VT_DEMOD_SAMPLE;
  } else if constexpr (std::is_same<T, CoreImpedanceSample>::value) {
    return VT_IMPEDANCE_SAMPLE;
  } else if constexpr (std::is_same<T, CoreCounterSample>::value) {
    return VT_COUNTER_SAMPLE;
  } else if constexpr (std::is_same<T, CoreTriggerSample>::value) {
    return VT_TRIGGER_SAMPLE;
  } else {
    return VT_DIO_SAMPLE;
  }
}

struct WordCase {
  // 1 fires when the masked bits reach the full mask, 2 when they leave it, 3 on both.
  int64_t edge;
  int64_t mask;
  std::vector<uint32_t> words;
  std::vector<uint64_t> fired;
};

template <class T> void expectHardwareTrigger(const WordCase& c) {
  TriggerSettings settings;
  settings.type = TRIGGER_TYPE_HW;
  settings.edge = c.edge;
  settings.hwTriggerMask = c.mask;
  qvHWTrigger<T> trigger(1e-3, settings);
  TriggerHarness h;
  h.feed(trigger, valueTypeOf<T>(), static_cast<uint32_t>(c.words.size()), wordRecords<T>(c.words));
  EXPECT_EQ(h.timestamps(), at(c.fired)) << typeid(T).name() << " edge " << c.edge << " mask " << c.mask;
  // The queued word is the record's whole trigger field.
  for (size_t i = 0; i < c.fired.size() && i < h.queue.size(); ++i) {
    // In the first case event 0 comes from record 1 and must carry the whole 7, not the masked 4.
    EXPECT_EQ(h.queue[i].tag, c.words[c.fired[i]]);
  }
}

TEST(HWTrigger, MaskedBitsReachOrLeaveTheWholeMask) {
  // The mask counts only as a whole. Under mask 5 the words 1, 4, 5, 7, 1, 13 read 1, 4, 5, 5, 1,
  // 5, so a rising edge fires at indices 2 and 5 and not on a partial match. The first record has
  // no predecessor, so a constant 4 does not fire, and neither does a mask of 0.
  const std::vector<WordCase> cases = {
      {1, 4, {0, 7, 7, 4, 0, 4}, {1, 5}},
      {1, 4, {4, 4, 4}, {}},
      {2, 4, {4, 0, 7, 3, 3}, {1, 3}},
      {3, 4, {0, 4, 0, 4}, {1, 2, 3}},
      {1, 5, {1, 4, 5, 7, 1, 13}, {2, 5}},
      {3, 0, {0, 1, 0, 4}, {}},
  };
  for (const auto& c : cases) {
    expectHardwareTrigger<qvDemodSample>(c);
    expectHardwareTrigger<CoreImpedanceSample>(c);
    expectHardwareTrigger<CoreCounterSample>(c);
    expectHardwareTrigger<CoreTriggerSample>(c);
  }
}

template <class T> std::vector<uint64_t> digitalFires(int64_t edge, uint32_t mask, const std::vector<uint32_t>& words,
                                                      std::vector<uint32_t>* tags = nullptr) {
  TriggerSettings settings;
  settings.type = TRIGGER_TYPE_DIGITAL;
  settings.edge = edge;
  settings.bits = 0x100000005; // only the low 32 bits count
  settings.bitMask = mask;
  qvDigitalTrigger<T> trigger(1e-3, settings);
  TriggerHarness h;
  // Demodulator and impedance records carry the word in their dio/flags field.
  Payload p;
  for (size_t i = 0; i < words.size(); ++i) {
    const tickType t = first + step * i;
    if constexpr (std::is_same<T, qvDemodSample>::value) {
      // The trigger field counts up from 0x40, so the tag tells which record fired: index 4 gives
      // 0x44.
      addDemod(p, {t, 0, 0, 0, 0, words[i], 0x40u + static_cast<uint32_t>(i)});
    } else if constexpr (std::is_same<T, CoreImpedanceSample>::value) {
      addImpedance(p, {t, 0, 0, 0, 0, words[i], 0x40u + static_cast<uint32_t>(i)});
    } else {
      addDio(p, t, words[i]);
    }
  }
  h.feed(trigger, valueTypeOf<T>(), static_cast<uint32_t>(words.size()), p);
  if (tags != nullptr) {
    *tags = h.tags();
  }
  return h.timestamps();
}

TEST(DigitalTrigger, MaskedWordReachesOrLeavesThePattern) {
  // Under mask 7 the words read 0, 5, 5, 7, 5.
  const std::vector<uint32_t> words = {0, 5, 13, 7, 5};
  for (int64_t edge : {1, 2, 3}) {
    // The pattern is 5. Indices 1 and 4 reach it, index 3 leaves it with a 7, and index 2 is no
    // change because 13 & 7 is 5.
    const std::vector<uint64_t> expected =
        edge == 1 ? at({1, 4}) : edge == 2 ? at({3}) : at({1, 3, 4});
    EXPECT_EQ(digitalFires<qvDemodSample>(edge, 7, words), expected) << edge;
    EXPECT_EQ(digitalFires<qvDioSample>(edge, 7, words), expected) << edge;
    EXPECT_EQ(digitalFires<CoreImpedanceSample>(edge, 7, words), expected) << edge;
    EXPECT_TRUE(digitalFires<qvDioSample>(edge, 0, words).empty()) << edge;
  }
  std::vector<uint32_t> tags;
  digitalFires<qvDemodSample>(1, 7, words, &tags);
  EXPECT_EQ(tags, (std::vector<uint32_t>{0x41, 0x44}));
  // A DIO record has no trigger field beside its word, and the tag stays 0.
  digitalFires<qvDioSample>(1, 7, words, &tags);
  EXPECT_EQ(tags, (std::vector<uint32_t>{0, 0}));
}

TEST(EventCountTrigger, EveryRecordOrEveryIncrease) {
  struct Case {
    // Mode 1 fires on each record, the first included. Mode 2 needs an increase over the record
    // before: in 5, -1, 3 the -1 reads as 4294967295 and fires, and 3 is then a decrease. Modes 0
    // and 3 do not fire.
    int64_t mode;
    std::vector<int32_t> counters;
    std::vector<uint64_t> fired;
  };
  const std::vector<Case> cases = {
      {0, {4, 5, 6}, {}},
      {1, {4, 5, 5}, {0, 1, 2}},
      {2, {4, 5, 4, 4, 6}, {1, 4}},
      {2, {5, -1, 3}, {1}}, // compared as unsigned 32-bit numbers
      {3, {4, 5, 6}, {}},
  };
  for (const auto& c : cases) {
    TriggerSettings settings;
    settings.type = TRIGGER_TYPE_EVENT_COUNT;
    settings.eventCountMode = c.mode;
    qvEventCountTrigger<CoreCounterSample> trigger(1e-3, settings);
    Payload p;
    for (size_t i = 0; i < c.counters.size(); ++i) {
      addCounter(p, first + step * i, c.counters[i], 0x100u + static_cast<uint32_t>(i));
    }
    TriggerHarness h;
    h.feed(trigger, VT_COUNTER_SAMPLE, static_cast<uint32_t>(c.counters.size()), p);
    EXPECT_EQ(h.timestamps(), at(c.fired)) << "mode " << c.mode;
    if (!c.fired.empty()) {
      EXPECT_EQ(h.queue.front().tag, 0x100u + c.fired.front());
    }
  }
}

Payload doubles(const std::vector<double>& values) {
  Payload p;
  for (double v : values) {
    p.add<double>(v);
  }
  return p;
}

TEST(ChangeTrigger, OneEventPerUntimedEventAtTheCallersTimestamp) {
  TriggerSettings settings;
  settings.type = TRIGGER_TYPE_CHANGE;
  settings.edge = TRIGGER_EDGE_RISING;
  qvChangeTrigger<double> trigger(1e-3, settings);
  TriggerHarness h;
  h.feed(trigger, VT_DOUBLE, 2, doubles({1.0, 2.0}), 100, 500);
  // The last value of the previous feed, 2.0, is still remembered, so this event holds three
  // rises. They share the timestamp 600: one is queued and the other two are counted in
  // skippedCount.
  h.feed(trigger, VT_DOUBLE, 3, doubles({3.0, 4.0, 5.0}), 100, 600);
  h.feed(trigger, VT_DOUBLE, 2, doubles({4.0, 4.0}), 100, 700); // decrease and equal
  EXPECT_EQ(h.timestamps(), (std::vector<uint64_t>{500, 600}));
  EXPECT_EQ(trigger.skippedCount, 2u);
  EXPECT_EQ(h.tags(), (std::vector<uint32_t>{0, 0}));

  // Timed values carry their own timestamps, so each change can fire.
  Payload timed;
  timed.add<uint64_t>(800).add<double>(5.0).add<uint64_t>(810).add<double>(6.0).add<uint64_t>(820).add<double>(7.0);
  h.feed(trigger, VT_DOUBLE_TS, 3, timed);
  EXPECT_EQ(h.timestamps(), (std::vector<uint64_t>{500, 600, 800, 810, 820}));
}

TEST(ChangeTrigger, EdgeBitsAndNotANumber) {
  struct Case {
    int64_t edge;
    std::vector<double> values;
    size_t fired;
  };
  const double nan = std::nan("");
  // Comparisons with NaN are false in both directions, so a step to or from it is neither a rise
  // nor a fall.
  const std::vector<Case> cases = {
      {1, {2.0, 1.0}, 0}, {2, {2.0, 1.0}, 1}, {2, {1.0, 2.0}, 0}, {3, {1.0, 2.0}, 1},
      {3, {1.0, nan}, 0}, {3, {nan, 1.0}, 0},
  };
  for (const auto& c : cases) {
    TriggerSettings settings;
    settings.edge = c.edge;
    qvChangeTrigger<long> integers(1e-3, settings);
    qvChangeTrigger<double> reals(1e-3, settings);
    TriggerHarness h;
    h.feed(reals, VT_DOUBLE, 2, doubles(c.values), 100, 500);
    EXPECT_EQ(h.queue.size(), c.fired) << c.edge << " " << c.values[0] << " " << c.values[1];
    // Converting NaN to an integer is undefined behaviour, so the integer trigger gets only the
    // numeric cases.
    if (!std::isnan(c.values[0]) && !std::isnan(c.values[1])) {
      Payload p;
      p.add<int64_t>(static_cast<int64_t>(c.values[0])).add<int64_t>(static_cast<int64_t>(c.values[1]));
      TriggerHarness hi;
      hi.feed(integers, VT_INTEGER, 2, p, 100, 500);
      EXPECT_EQ(hi.queue.size(), c.fired);
    }
  }
}

TEST(DiscreteTriggers, AFullQueueEndsTheEventAndIsNeverExceeded) {
  TriggerSettings settings;
  settings.type = TRIGGER_TYPE_HW;
  settings.edge = 3;
  settings.hwTriggerMask = 1;
  qvHWTrigger<CoreTriggerSample> trigger(1e-3, settings);
  TriggerHarness h;
  const std::vector<uint32_t> words = {0, 1, 0, 1, 0, 1};
  // Each word after the first is a change, five in all, but the limit of 2 admits only those at
  // 1010 and 1020.
  h.feed(trigger, VT_TRIGGER_SAMPLE, 6, wordRecords<CoreTriggerSample>(words), 2);
  EXPECT_EQ(h.timestamps(), at({1, 2}));
  // Evaluation stopped at the record that filled the queue.
  EXPECT_EQ(trigger.previousTimestamp, first + step * 2);

  // A queue that is already full takes nothing, whatever the trigger kind.
  h.feed(trigger, VT_TRIGGER_SAMPLE, 6, wordRecords<CoreTriggerSample>({1, 0, 1, 0, 1, 0}), 2);
  EXPECT_EQ(h.queue.size(), 2u);

  settings.endless = true;
  h.feed(trigger, VT_TRIGGER_SAMPLE, 6, wordRecords<CoreTriggerSample>(words, 2000), 2);
  // Six events from 0, 1, 0, 1, 0, 1 mean that the leading 0 is a change as well. The word
  // remembered from the refused feed must therefore be 1: the trigger still took in a record there
  // before it stopped.
  EXPECT_EQ(h.queue.size(), 2u + 6u);
}

TEST(DiscreteTriggers, RecordCountBeyondTheReceivedBytesIsCorruptedData) {
  TriggerSettings settings;
  settings.hwTriggerMask = 1;
  qvHWTrigger<CoreTriggerSample> trigger(1e-3, settings);
  TriggerHarness h;
  // Three records are announced and two delivered. The size check must come before evaluation, or
  // the two complete records would leave a previous record behind.
  EXPECT_EQ(thrownMessage([&] { h.feed(trigger, VT_TRIGGER_SAMPLE, 3, wordRecords<CoreTriggerSample>({0, 1})); }),
            corruptedDataText);
  EXPECT_TRUE(h.queue.empty());
  EXPECT_FALSE(trigger.hasPrevious);
}

TEST(DiscreteTriggers, LevelFindingAndPreTriggerComeFirst) {
  TriggerSettings settings;
  settings.type = TRIGGER_TYPE_HW;
  settings.edge = 1;
  settings.hwTriggerMask = 4;
  // While this is set, records go to the level search instead of the conditions, so the steps to 4
  // queue nothing and no previous record is kept.
  settings.findLevel = true;
  qvHWTrigger<qvDemodSample> trigger(1e-3, settings);
  TriggerHarness h;
  h.feed(trigger, VT_DEMOD_SAMPLE, 4, wordRecords<qvDemodSample>({0, 4, 0, 4}));
  EXPECT_TRUE(h.queue.empty());
  EXPECT_TRUE(trigger.levelFound);
  EXPECT_EQ(trigger.foundLevel, 0.0);
  EXPECT_FALSE(trigger.hasPrevious);

  settings.findLevel = false;
  settings.delay = -0.02; // 20 ticks after the first record
  // The 4 at 1030 cannot fire because the ignored records are not remembered, which leaves it
  // without a predecessor.
  h.feed(trigger, VT_DEMOD_SAMPLE, 6, wordRecords<qvDemodSample>({0, 4, 0, 4, 0, 4}));
  // Records at 1000 to 1020 are ignored; 1030 is the first seen, 1050 fires.
  EXPECT_EQ(h.timestamps(), at({5}));
}

} // namespace
} // namespace testing
} // namespace vextro
