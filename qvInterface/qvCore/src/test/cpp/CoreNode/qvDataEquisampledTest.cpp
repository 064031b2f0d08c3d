// Appending fixed-rate samples: spacing learnt, holes told from rate
// changes, loss marked, filled and thrown as the poll flags ask.

#include "CoreNode/CoreNodeFactory.hpp"
#include "LogCapture.hpp"
#include "NodeTestSupport.hpp"
#include "QVException.hpp"
#include "TestEvents.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

// Drives appendData with hand-built events and checks the state left in the newest chunk. The
// first regular samples teach the spacing, min_delta. One odd spacing just arms
// pending_delta_change, and the next spacing decides: back to the old one means a hole, odd again
// means a new rate. Once data_loss is set, later gaps are filled without waiting. Most tests build
// a node with lossNode and reuse one TestEvent for appendDemod; the last part repeats a gap for
// several sample types through FixedRate.
const std::string demodPath = "/dev1/demods/0/sample";

using DemodNode = std::shared_ptr<qvData<qvDemodSample>>;

// Refers to the chunk that is newest at the time of the call. Appends go into that same chunk, so
// the reference still shows current state after them, but after grow it has to be fetched again.
const qvDataChunk<qvDemodSample>& lastChunk(const DemodNode& node) {
  return *node->lastDataChunk();
}

// The item count in the event is taken from the timestamps, so count and payload agree. An empty
// list makes a valid event with no items.
void appendDemod(const DemodNode& node, TestEvent& event, const std::vector<tickType>& timestamps) {
  node->appendData(event.set(VT_DEMOD_SAMPLE, demodPath, static_cast<uint32_t>(timestamps.size()),
                             demodItems(timestamps)));
}

// 200 samples 100 ticks apart, ten of them (from holeFirst) missing, sent in
// events that end at the given indices of the full sequence.
struct HoleCase {
  const char* name;
  size_t holeFirst;
  // Ends are exclusive and ascending, and the last must be 200 to send the full sequence. With
  // {50, 111, 200} the second event covers indices 50 to 110.
  std::vector<size_t> eventEnds;
};

std::vector<size_t> everyIndex() {
  std::vector<size_t> ends;
  for (size_t i = 1; i <= 200; ++i) {
    ends.push_back(i);
  }
  return ends;
}

class TenMissingSamples : public ::testing::TestWithParam<HoleCase> {};

// However the sequence is cut into events, the result must be the same 200 timestamps, with NaN in
// the ten places left out.
TEST_P(TenMissingSamples, AreFilledWithNaNExactlyWhereTheyWereMissing) {
  const HoleCase& c = GetParam();
  const auto all = ticks(0, 100, 200);
  // The switches are, in order, loss detection, hole filling and throwing on loss.
  auto node = lossNode<qvDemodSample>(true, true, false);
  TestEvent event;
  size_t begin = 0;
  for (size_t end : c.eventEnds) {
    std::vector<tickType> sent;
    for (size_t i = begin; i < end; ++i) {
      if (i < c.holeFirst || i >= c.holeFirst + 10) {
        sent.push_back(all[i]);
      }
    }
    // With one sample per event, the ten events that fall into the hole would be empty and are not
    // sent.
    if (!sent.empty()) {
      appendDemod(node, event, sent);
    }
    begin = end;
  }

  const auto& chunk = lastChunk(node);
  // An assertion, because the loop below indexes the samples by the full sequence.
  ASSERT_EQ(timestampsOf(chunk.samples), all);
  for (size_t i = 0; i < all.size(); ++i) {
    const auto& s = chunk.samples[i];
    // Real samples carry their timestamp plus one in x, so NaN there can come from a filler alone.
    const bool filler = i >= c.holeFirst && i < c.holeFirst + 10;
    EXPECT_EQ(std::isnan(s.x), filler) << "sample " << i;
    if (filler) {
      EXPECT_TRUE(std::isnan(s.y) && std::isnan(s.frequency) && std::isnan(s.phase) && std::isnan(s.auxin0) &&
                  std::isnan(s.auxin1));
      // Integer fields have no NaN, so fillers carry zero in them.
      EXPECT_EQ(s.dio + s.trigger, 0u);
    } else {
      EXPECT_EQ(s.x, static_cast<double>(all[i]) + 1.0);
    }
  }
  EXPECT_TRUE(chunk.data_loss);
  EXPECT_TRUE(chunk.block_loss);
  EXPECT_FALSE(chunk.rate_change);
  EXPECT_FALSE(chunk.invalid_delta);
  EXPECT_EQ(chunk.min_delta, 100u);
  EXPECT_EQ(chunk.last_timestamp, 19900u);
  EXPECT_EQ(node->lastSample().timestamp, 19900u);
}

// With the hole at 100, sample 99 at tick 9900 is followed by sample 110 at 11000. That gap of
// 1100 is eleven spacings and needs ten fillers.
INSTANTIATE_TEST_SUITE_P(HolePlacement, TenMissingSamples,
                         ::testing::Values(HoleCase{"InsideAnEvent", 120, {50, 100, 150, 200}},
                                           HoleCase{"AtAnEventBoundary", 100, {50, 100, 150, 200}},
                                           // The hole is known only when the next event confirms the spacing.
                                           HoleCase{"BeforeTheLastSampleOfAnEvent", 100, {50, 111, 200}},
                                           HoleCase{"OneSamplePerEvent", 100, everyIndex()}),
                         [](const ::testing::TestParamInfo<HoleCase>& info) {
                           // The name becomes part of the test's name, so GoogleTest needs it to
                           // be unique and made of letters and digits.
                           return std::string(info.param.name);
                         });

TEST(SampleLoss, ThrowsWithThePathOnceDetectedAndKeepsTheSamples) {
  auto node = lossNode<qvDemodSample>(true, false, true);
  TestEvent event;
  appendDemod(node, event, ticks(0, 100, 50));
  auto withHole = ticks(5000, 100, 50);
  // Drops ticks 6000 to 6900. The event starts at 5000, one spacing after the previous 4900, so
  // the hole lies inside the event and not at its start.
  withHole.erase(withHole.begin() + 10, withHole.begin() + 20);
  QV_EXPECT_THROW_MESSAGE(appendDemod(node, event, withHole), QVAPISampleLoss,
                          "Sample loss in '/dev1/demods/0/sample' detected.");
  // 50 samples from the first event and the 40 left in the second: the append is completed before
  // the exception is thrown, and no fillers are added.
  EXPECT_EQ(lastChunk(node).samples.size(), 90u);
  EXPECT_EQ(node->lastSample().timestamp, 9900u);
  // The mark stays, so every later append throws, even an empty one.
  QV_EXPECT_THROW_MESSAGE(appendDemod(node, event, {}), QVAPISampleLoss,
                          "Sample loss in '/dev1/demods/0/sample' detected.");
}

// Throwing depends on the loss mark, which is set by detection. With detection off, the gaps after
// 200 and 1000 go unmarked.
TEST(SampleLoss, ThrowAloneNeverChecks) {
  auto node = lossNode<qvDemodSample>(false, false, true);
  TestEvent event;
  appendDemod(node, event, {0, 100, 200});
  EXPECT_NO_THROW(appendDemod(node, event, {900, 1000, 5000}));
  EXPECT_FALSE(lastChunk(node).data_loss);
}

TEST(SampleLoss, WithoutSwitchesNothingIsExaminedOrLogged) {
  // Captures from trace level up, so that even the least important message would be seen.
  LogCapture log(logging::trace);
  auto node = lossNode<qvDemodSample>(false, false, false);
  TestEvent event;
  appendDemod(node, event, {500, 600});
  appendDemod(node, event, {100, 50, 9000});
  EXPECT_EQ(timestampsOf(lastChunk(node).samples), (std::vector<tickType>{500, 600, 100, 50, 9000}));
  // Zero means that no spacing was learnt, although 500 and 600 would have given one. The last
  // timestamp is still kept up to date.
  EXPECT_EQ(lastChunk(node).min_delta, 0u);
  EXPECT_EQ(lastChunk(node).last_timestamp, 9000u);
  EXPECT_TRUE(log.messages().empty());
}

// The boundary between events allows 15 ticks of deviation, the spacing
// inside an event 16.
struct ToleranceCase {
  const char* name;
  // Sent after an event with ticks 0, 100 and 200, so the first entry is compared with 200 and a
  // spacing of 100.
  std::vector<tickType> second;
  bool armed;
};

class SpacingTolerance : public ::testing::TestWithParam<ToleranceCase> {};

TEST_P(SpacingTolerance, ArmsAHoleOnlyBeyondIt) {
  auto node = lossNode<qvDemodSample>(true, false, false);
  TestEvent event;
  appendDemod(node, event, {0, 100, 200});
  appendDemod(node, event, GetParam().second);
  EXPECT_EQ(lastChunk(node).pending_delta_change, GetParam().armed);
  // A single odd spacing never marks loss by itself; here nothing follows it that could decide.
  EXPECT_FALSE(lastChunk(node).data_loss);
}

// At the boundary, 315 is 115 after 200 and 15 off, which passes; 316 and 284 are 16 off and arm
// the hole. Inside the event, 516 is 116 after 400 and still passes with 16 off, while 517 is 17
// off.
INSTANTIATE_TEST_SUITE_P(Gaps, SpacingTolerance,
                         ::testing::Values(ToleranceCase{"BoundaryJustInside", {315}, false},
                                           ToleranceCase{"BoundaryJustOutside", {316}, true},
                                           ToleranceCase{"BoundaryShortJustOutside", {284}, true},
                                           ToleranceCase{"InEventJustInside", {300, 400, 516}, false},
                                           ToleranceCase{"InEventJustOutside", {300, 400, 517}, true}),
                         [](const ::testing::TestParamInfo<ToleranceCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(SampleLoss, ARegularEventAfterAnIrregularBoundaryClosesTheHoleAtOnce) {
  auto node = lossNode<qvDemodSample>(true, false, false);
  TestEvent event;
  appendDemod(node, event, {0, 100, 200});
  // The step from 200 to 1000 arms the hole, and the 100 between 1000 and 1100 confirms the old
  // spacing within the same event.
  appendDemod(node, event, {1000, 1100, 1200});
  EXPECT_TRUE(lastChunk(node).data_loss);
  EXPECT_TRUE(lastChunk(node).block_loss);
  EXPECT_FALSE(lastChunk(node).pending_delta_change);
}

TEST(SampleLoss, TwoIrregularSpacingsInARowAreARateChange) {
  auto node = lossNode<qvDemodSample>(true, true, false);
  TestEvent event;
  appendDemod(node, event, {0, 100, 200, 400, 600});
  const auto& chunk = lastChunk(node);
  EXPECT_TRUE(chunk.rate_change);
  // 200 to 400 is the first odd spacing and 400 to 600 the second, so 200 replaces 100 as the
  // spacing. Nothing is filled, although filling is on.
  EXPECT_EQ(chunk.min_delta, 200u);
  EXPECT_FALSE(chunk.data_loss);

  // A hole now marks loss, but the chunk cannot be made equidistant again.
  appendDemod(node, event, {1200, 1400, 1600});
  EXPECT_TRUE(chunk.data_loss);
  EXPECT_TRUE(chunk.invalid_delta);
  // At the new spacing the gap from 600 to 1200 would take fillers at 800 and 1000, but none are
  // inserted.
  EXPECT_EQ(timestampsOf(chunk.samples), (std::vector<tickType>{0, 100, 200, 400, 600, 1200, 1400, 1600}));
}

// A chunk that once lost samples and fills holes.
DemodNode nodeAfterHole(TestEvent& event) {
  auto node = lossNode<qvDemodSample>(true, true, false);
  appendDemod(node, event, {0, 100, 200});
  // The gap from 200 to 500 is filled with 300 and 400, which leaves eight samples from 0 to 700.
  // The tests below count from these eight.
  appendDemod(node, event, {500, 600, 700});
  EXPECT_TRUE(lastChunk(node).data_loss);
  return node;
}

TEST(HoleFilling, FillsEveryWholeMultipleOfTheSpacing) {
  TestEvent event;
  auto node = nodeAfterHole(event);
  // A single sample is enough to fill 800 and 900, because this chunk has already lost samples and
  // needs no confirming spacing.
  appendDemod(node, event, {1000});
  EXPECT_EQ(timestampsOf(lastChunk(node).samples), ticks(0, 100, 11));
  EXPECT_FALSE(lastChunk(node).invalid_delta);
}

TEST(HoleFilling, AHugeGapGetsAtMost9999Fillers) {
  TestEvent event;
  auto node = nodeAfterHole(event);
  appendDemod(node, event, {700 + 2000000});
  const auto& samples = lastChunk(node).samples;
  // The gap is 20000 spacings, so 19999 samples are missing. Filling stops after 9999 and the real
  // sample follows directly.
  ASSERT_EQ(samples.size(), 8u + 9999u + 1u);
  EXPECT_EQ(samples[8].timestamp, 800u);
  // The last filler lies 9999 spacings after 700, so the rest of the gap, up to 2000700, stays
  // open.
  EXPECT_EQ(samples[8 + 9998].timestamp, 700u + 999900u);
  EXPECT_EQ(samples.back().timestamp, 700u + 2000000u);
}

// 100 pairs of samples one spacing apart, each pair after a gap of 20000
// spacings: once 9999 fillers for every gap (1 M fillers, 64 MB, from 13 kB
// of items).
TEST(HoleFilling, FillersOfOneEventStayWithinABudgetAndLaterGapsAreMarkedInvalid) {
  TestEvent event;
  auto node = nodeAfterHole(event);
  std::vector<tickType> sparse;
  // The first pair is 2000700 and 2000800, the second 4000700 and 4000800, and so on.
  for (tickType pair = 1; pair <= 100; ++pair) {
    sparse.push_back(700 + pair * 2000000);
    sparse.push_back(700 + pair * 2000000 + 100);
  }
  appendDemod(node, event, sparse);
  const auto& chunk = lastChunk(node);
  // Eight samples from before, 9999 fillers that all went into the first gap, and the 200 real
  // samples.
  ASSERT_EQ(chunk.samples.size(), 8u + 9999u + 200u);
  EXPECT_EQ(chunk.samples[8 + 9998].timestamp, 700u + 999900u);
  std::vector<tickType> real;
  // Skips the old samples and the fillers; what remains must be the sent ticks in order, with
  // nothing between them.
  for (size_t i = 8 + 9999; i < chunk.samples.size(); ++i) {
    real.push_back(chunk.samples[i].timestamp);
  }
  EXPECT_EQ(real, sparse);
  EXPECT_TRUE(chunk.invalid_delta);
  EXPECT_TRUE(chunk.data_loss);

  // The next event has a budget of its own.
  appendDemod(node, event, {sparse.back() + 300});
  // A step of 300 adds two fillers and the sample itself, although the event before had used up
  // its budget.
  EXPECT_EQ(chunk.samples.size(), 8u + 9999u + 200u + 3u);
}

TEST(HoleFilling, SamplesWithTimingJitterAreKeptAndMarkTheSpacingInvalid) {
  TestEvent event;
  auto node = nodeAfterHole(event);
  // 700 to 801 is 101 and 801 to 900 is 99, neither a whole multiple of 100. The later step from
  // 1100 to 1300 is one, and still gets its filler at 1200.
  appendDemod(node, event, {801, 900, 1000, 1100, 1300, 1400});
  const auto& chunk = lastChunk(node);
  EXPECT_TRUE(chunk.invalid_delta);
  EXPECT_EQ(timestampsOf(chunk.samples), (std::vector<tickType>{0, 100, 200, 300, 400, 500, 600, 700, 801,
                                                                900, 1000, 1100, 1200, 1300, 1400}));
  // Index 12 is tick 1200, the one value in the list beyond 700 that was not sent.
  EXPECT_TRUE(std::isnan(chunk.samples[12].x));
  EXPECT_EQ(chunk.last_timestamp, 1400u);
  EXPECT_EQ(node->lastSample().timestamp, 1400u);
}

TEST(HoleFilling, ATimestampGoingBackIsKeptAndMarked) {
  TestEvent event;
  auto node = nodeAfterHole(event);
  // 750 lies 50 before 800. All three samples are stored in the order they came, which makes
  // eleven, and the last sample follows the latest arrival.
  appendDemod(node, event, {800, 750, 850});
  EXPECT_TRUE(lastChunk(node).invalid_delta);
  EXPECT_EQ(lastChunk(node).samples.size(), 11u);
  EXPECT_EQ(node->lastSample().timestamp, 850u);
}

TEST(SampleLoss, ATimestampBelowTheLastIsLoggedAndAppended) {
  LogCapture log(logging::warning);
  auto node = lossNode<qvDemodSample>(true, false, false);
  TestEvent event;
  appendDemod(node, event, {0x100, 0x200});
  appendDemod(node, event, {0x10, 0x110});
  EXPECT_EQ(log.count("Illegal timestamp 0x0000000000000010 < 0x0000000000000200 (last) detected."), 1u);
  EXPECT_EQ(lastChunk(node).samples.size(), 4u);
  // The last timestamp follows the newest sample even when that is lower than an earlier one, here
  // 0x110 after 0x200.
  EXPECT_EQ(lastChunk(node).last_timestamp, 0x110u);
}

TEST(SampleLoss, ANewChunkContinuesTheSpacingButNotAcrossTheGap) {
  auto node = lossNode<qvDemodSample>(true, true, false);
  TestEvent event;
  appendDemod(node, event, {0, 100, 200});
  node->grow(1);
  // The step from 200 to 5000 spans two chunks, so it is neither marked as loss nor filled; the
  // new chunk begins with its first real sample.
  appendDemod(node, event, {5000, 5100});
  const auto& chunk = lastChunk(node);
  EXPECT_EQ(chunk.min_delta, 100u);
  EXPECT_FALSE(chunk.data_loss);
  EXPECT_EQ(timestampsOf(chunk.samples), (std::vector<tickType>{5000, 5100}));
}

// The previous chunk ended on one irregular spacing; whether it was a hole
// is told by the first spacings of the new chunk.
TEST(SampleLoss, AHoleArmedInThePreviousChunkIsResolvedInTheNewOne) {
  struct Case {
    const char* name;
    // The event sent into the new chunk. The previous chunk ended with 200 and 400, an odd spacing
    // of 200 against the learnt 100.
    std::vector<tickType> first;
    bool armed;
    bool loss;
    bool rateChange;
  };
  // In the second row 1000 to 1100 is the old spacing of 100, so the armed step was a hole. In the
  // third, 1000 to 1300 is odd again and 300 becomes the spacing.
  const Case cases[] = {
      {"one sample tells nothing", {1000}, true, false, false},
      {"a regular event closes the hole", {1000, 1100, 1200}, false, true, false},
      {"an irregular spacing is a new rate", {1000, 1300, 1600}, false, false, true},
  };
  for (const Case& c : cases) {
    // Adds the row's name to any failure, since the cases share one test body.
    SCOPED_TRACE(c.name);
    auto node = lossNode<qvDemodSample>(true, false, false);
    TestEvent event;
    appendDemod(node, event, {0, 100, 200, 400});
    // Makes sure that the hole really is armed before the new chunk is added; the rows below mean
    // nothing otherwise.
    ASSERT_TRUE(lastChunk(node).pending_delta_change);
    node->grow(1);
    appendDemod(node, event, c.first);
    const auto& chunk = lastChunk(node);
    EXPECT_EQ(chunk.pending_delta_change, c.armed);
    EXPECT_EQ(chunk.data_loss, c.loss);
    EXPECT_EQ(chunk.block_loss, c.loss);
    EXPECT_EQ(chunk.rate_change, c.rateChange);
    EXPECT_EQ(chunk.min_delta, c.rateChange ? 300u : 100u);
    // Loss found late is marked on the chunk that was newest at that moment, not on the one where
    // the odd spacing occurred.
    EXPECT_FALSE(node->chunks().front()->data_loss);
  }
}

TEST(SampleLoss, ANodeWithoutChunksRefusesEvenAnEmptyEvent) {
  // Built directly and without resize, so there is no chunk to append to, and that is refused
  // before the item count matters.
  auto node = std::make_shared<qvData<qvDemodSample>>(true);
  TestEvent event;
  QV_EXPECT_THROW_MESSAGE(appendDemod(node, event, {}), QVAPIException,
                          "Accessing last data chunk on empty data.");
}

TEST(SampleLoss, ItemsBeyondTheReceivedBytesAreCorruptedData) {
  LogCapture log(logging::error);
  auto node = lossNode<qvDemodSample>(true, true, false);
  TestEvent event;
  const Payload items = demodItems({0, 100, 200});
  // The event claims four items but carries bytes for three. The length must be checked before
  // reading, and the first three items are not stored either.
  QV_EXPECT_THROW_MESSAGE(node->appendData(event.set(VT_DEMOD_SAMPLE, demodPath, 4, items)), QVException,
                          corruptedDataText);
  EXPECT_EQ(log.count(corruptedDataText), 1u);
  EXPECT_TRUE(lastChunk(node).samples.empty());
}

// Every fixed-rate type: its wire item, its filler and how the poll reaches
// appendDataEquisampled.
template <class T> struct FixedRate;
// Each specialization writes the fields behind the 8-byte timestamp, which fixedRateItems sets.
// The values must differ from those isFiller looks for, or a real sample would be taken for a
// filler.
template <> struct FixedRate<CoreDouble> {
  static constexpr uint32_t valueType = VT_DOUBLE_TS;
  static constexpr size_t itemSize = 16;
  static void put(Payload& p, size_t at) { p.put<double>(at + 8, 1.5); }
  static bool isFiller(const CoreDouble& s) { return std::isnan(s.value); }
};
// Integers have no NaN, so a filler is zero and the real value must not be.
template <> struct FixedRate<CoreInteger> {
  static constexpr uint32_t valueType = VT_INTEGER_TS;
  static constexpr size_t itemSize = 16;
  static void put(Payload& p, size_t at) { p.put<int64_t>(at + 8, -3); }
  static bool isFiller(const CoreInteger& s) { return s.value == 0; }
};
template <> struct FixedRate<CoreComplex> {
  static constexpr uint32_t valueType = VT_COMPLEX;
  static constexpr size_t itemSize = 24;
  static void put(Payload& p, size_t at) { p.put<double>(at + 8, 1.0).put<double>(at + 16, 2.0); }
  // Only the real part of a filler is NaN; the imaginary part is plain zero.
  static bool isFiller(const CoreComplex& s) { return std::isnan(s.real) && s.imag == 0.0; }
};
template <> struct FixedRate<qvAuxInSample> {
  static constexpr uint32_t valueType = VT_AUXIN_SAMPLE;
  static constexpr size_t itemSize = 24;
  static void put(Payload& p, size_t at) { p.put<double>(at + 8, 1.0).put<double>(at + 16, 2.0); }
  static bool isFiller(const qvAuxInSample& s) { return std::isnan(s.ch0) && std::isnan(s.ch1); }
};
template <> struct FixedRate<qvDioSample> {
  static constexpr uint32_t valueType = VT_DIO_SAMPLE;
  static constexpr size_t itemSize = 16;
  static void put(Payload& p, size_t at) { p.put<uint32_t>(at + 8, 5).put<uint32_t>(at + 12, 0xEEEEEEEE); }
  static bool isFiller(const qvDioSample& s) { return s.dio == 0; }
};
template <> struct FixedRate<CoreCounterSample> {
  static constexpr uint32_t valueType = VT_COUNTER_SAMPLE;
  static constexpr size_t itemSize = 16;
  static void put(Payload& p, size_t at) { p.put<int32_t>(at + 8, -4).put<uint32_t>(at + 12, 1); }
  static bool isFiller(const CoreCounterSample& s) { return s.counter == 0 && s.trigger == 0; }
};
// Eight doubles, the timestamp and two 32-bit words make up the 80 bytes. The list of offsets
// leaves out 40, where the two words go.
template <> struct FixedRate<CoreImpedanceSample> {
  static constexpr uint32_t valueType = VT_IMPEDANCE_SAMPLE;
  static constexpr size_t itemSize = 80;
  static void put(Payload& p, size_t at) {
    for (size_t offset : {8, 16, 24, 32, 48, 56, 64, 72}) {
      p.put<double>(at + offset, 2.0);
    }
    p.put<uint32_t>(at + 40, 3).put<uint32_t>(at + 44, 4);
  }
  static bool isFiller(const CoreImpedanceSample& s) {
    return std::isnan(s.realz) && std::isnan(s.imagz) && std::isnan(s.frequency) && std::isnan(s.phase) &&
           std::isnan(s.param0) && std::isnan(s.param1) && std::isnan(s.drive) && std::isnan(s.bias) &&
           s.flags == 0 && s.trigger == 0;
  }
};
template <> struct FixedRate<qvDemodSample> {
  static constexpr uint32_t valueType = VT_DEMOD_SAMPLE;
  static constexpr size_t itemSize = 64;
  static void put(Payload& p, size_t at) {
    Payload item;
    // Builds a complete item at tick 0 and copies it from byte 8 on, so the timestamp already
    // written at the target is not overwritten.
    addDemodItem(item, 0, 3.0);
    for (size_t i = 8; i < 64; ++i) {
      p.put<uint8_t>(at + i, item.bytes()[i]);
    }
  }
  static bool isFiller(const qvDemodSample& s) { return std::isnan(s.x) && s.dio == 0 && s.trigger == 0; }
};

template <class T> Payload fixedRateItems(const std::vector<tickType>& timestamps) {
  Payload payload;
  for (size_t i = 0; i < timestamps.size(); ++i) {
    // Items lie back to back: for a size of 24 the third one starts at byte 48.
    const size_t at = i * FixedRate<T>::itemSize;
    payload.put<uint64_t>(at, timestamps[i]);
    FixedRate<T>::put(payload, at);
  }
  return payload;
}

template <class T> class FixedRateTypes : public ::testing::Test {};
using FixedRateElementTypes =
    ::testing::Types<CoreDouble, CoreInteger, CoreComplex, qvAuxInSample, qvDioSample, CoreCounterSample,
                     CoreImpedanceSample, qvDemodSample>;
TYPED_TEST_SUITE(FixedRateTypes, FixedRateElementTypes, ElementNames);

TYPED_TEST(FixedRateTypes, AGapOfThreeSpacingsGetsTwoFillersOfTheType) {
  // The factory has to return a node of exactly this element type for the wire type; otherwise the
  // cast gives null and the assertion below stops the test.
  auto node = std::dynamic_pointer_cast<qvData<TypeParam>>(
      createEmptyNode(static_cast<QVValueType_enum>(FixedRate<TypeParam>::valueType), QV_API_LEVEL6));
  ASSERT_TRUE(node);
  // A node from the factory is set up by hand: it needs a chunk to append to, and the switches for
  // detection and filling.
  node->resize(1);
  node->setEquisampled(true);
  node->setLossDetection(true);
  node->setFillHoles(true);
  TestEvent event;
  // 200 to 500 is three spacings, so 300 and 400 are missing. 600 then confirms the old spacing,
  // which lets one event learn it, find the hole and fill it.
  const std::vector<tickType> sent = {0, 100, 200, 500, 600, 700};
  node->appendData(event.set(FixedRate<TypeParam>::valueType, "/dev2/x", static_cast<uint32_t>(sent.size()),
                             fixedRateItems<TypeParam>(sent)));

  const auto& samples = node->lastDataChunk()->samples;
  ASSERT_EQ(timestampsOf(samples), ticks(0, 100, 8));
  for (size_t i = 0; i < samples.size(); ++i) {
    // Compares both ways: indices 3 and 4 must look like fillers, and the six sent samples must
    // not.
    EXPECT_EQ(FixedRate<TypeParam>::isFiller(samples[i]), i == 3 || i == 4) << "sample " << i;
  }
  EXPECT_EQ(node->lastSample().timestamp, 700u);
}

} // namespace
} // namespace testing
} // namespace vextro
