// Rolling buffers: the oldest chunk emptied to the end, the newest emptied
// in place, storage given back only when far too large; and trimming a
// demodulator node to a common start.

#include "NodeTestSupport.hpp"
#include "TimedSamples.hpp"

#include "LogCapture.hpp"
#include "QVException.hpp"
#include "TestCommon.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using Ticks = std::vector<tickType>;

// The fixture is empty because it serves only to repeat one test body for the types in
// AllElementTypes. The bodies compare samples through ticksOf and tickOf, so they do not depend on
// how an element type is laid out.
template <class T> class Shift : public ::testing::Test {};
TYPED_TEST_SUITE(Shift, AllElementTypes, ElementNames);

TYPED_TEST(Shift, TheOldestChunkBecomesTheNewestEmptied) {
  auto node = nodeWithChunks<TypeParam>({{1, 2}, {3}, {4, 5}});
  auto a = node->chunks().front();
  auto b = *std::next(node->chunks().begin());
  auto c = node->chunks().back();
  // These values belong to the chunk's old content, so the shift has to reset them. Left in place,
  // they would describe samples that are gone.
  a->min_delta = 3;
  a->trigger = 8;
  a->data_loss = true;
  a->header->name = "A";
  // Keeping the old pointer lets the test tell a new header from the old one cleared in place.
  const auto oldHeader = a->header;
  a->annotations.push_back(boost::make_shared<Annotation>("a", 0, 0, 0, 0, "", "", "", 0, 0, ""));
  // These three are set on the newest chunk only. When the recycled chunk shows them after the
  // shift, they can only have come from c.
  c->detect_loss = true;
  c->throw_on_loss = true;
  c->last_timestamp = 5;

  node->shiftBuffer();

  ASSERT_EQ(node->chunkCount(), 3u);
  // Comparing pointers proves that the chunk objects themselves rotate, from a, b, c to b, c, a,
  // and that no samples are copied between chunks.
  EXPECT_EQ(node->chunks().front(), b);
  EXPECT_EQ(*std::next(node->chunks().begin()), c);
  EXPECT_EQ(node->chunks().back(), a);
  EXPECT_TRUE(a->samples.empty());
  EXPECT_TRUE(a->detect_loss);
  EXPECT_FALSE(a->fill_holes);
  EXPECT_TRUE(a->throw_on_loss);
  EXPECT_EQ(a->last_timestamp, 5u);
  EXPECT_EQ(a->min_delta, 0u);
  EXPECT_EQ(a->trigger, 0u);
  EXPECT_FALSE(a->data_loss);
  // The recycled chunk gets a header object of its own, so whoever still holds the old header
  // keeps seeing the name "A".
  EXPECT_NE(a->header, oldHeader);
  EXPECT_TRUE(a->header->name.empty());
  // Annotations are the exception to the reset: the shift leaves them on the recycled chunk.
  EXPECT_EQ(a->annotations.size(), 1u);
  EXPECT_EQ(ticksOf(c->samples), (Ticks{4, 5}));
}

TYPED_TEST(Shift, ClearLastBufferKeepsTheNewestSampleAsLastValue) {
  auto node = nodeWithChunks<TypeParam>({{1}, {7, 8, 9}});
  // The reference stays usable after the clear because the chunk object remains in the node and
  // only its content goes.
  auto& newest = *node->lastDataChunk();
  newest.fill_holes = true;
  newest.last_timestamp = 9;
  newest.rate_change = true;

  node->clearLastBuffer();

  EXPECT_EQ(node->chunkCount(), 2u);
  EXPECT_TRUE(newest.samples.empty());
  // Settings that steer later appends, fill_holes and last_timestamp, survive the clear, while
  // rate_change describes the removed data and is reset.
  EXPECT_TRUE(newest.fill_holes);
  EXPECT_EQ(newest.last_timestamp, 9u);
  EXPECT_FALSE(newest.rate_change);
  // The newest sample, 9 out of 7, 8, 9, has to be saved as the last sample before the buffer is
  // emptied, since afterwards it could not be read.
  EXPECT_EQ(tickOf(node->lastSample()), 9u);
  EXPECT_EQ(ticksOf(node->chunks().front()->samples), (Ticks{1}));
}

TEST(ShiftBuffer, TwoChunksSwap) {
  auto node = nodeWithChunks<CoreDouble>({{1}, {2}});
  auto first = node->chunks().front();
  node->shiftBuffer();
  EXPECT_EQ(node->chunks().back(), first);
  EXPECT_TRUE(first->samples.empty());
  EXPECT_EQ(ticksOf(node->chunks().front()->samples), (Ticks{2}));
}

TEST(ShiftBuffer, FewerThanTwoChunksAreRefusedWithoutLosingOne) {
  auto one = nodeWithChunks<CoreDouble>({{1, 2}});
  const auto chunk = one->chunks().front();
  // The count must be checked before the oldest chunk is taken out of the list, or the throw would
  // leave this node without its only chunk.
  QV_EXPECT_THROW_MESSAGE(one->shiftBuffer(), QVAPIException, kNoLastChunk);
  ASSERT_EQ(one->chunkCount(), 1u);
  EXPECT_EQ(one->chunks().front(), chunk);
  EXPECT_EQ(ticksOf(chunk->samples), (Ticks{1, 2}));

  auto none = std::make_shared<qvData<CoreDouble>>(true);
  QV_EXPECT_THROW_MESSAGE(none->shiftBuffer(), QVAPIException, kNoLastChunk);
  QV_EXPECT_THROW_MESSAGE(none->clearLastBuffer(), QVAPIException, kNoLastChunk);
}

// Chunk of `filled` samples in a buffer with room for `capacity`.
qvDataChunk<CoreDouble> chunkWithRoom(size_t capacity, size_t filled) {
  qvDataChunk<CoreDouble> chunk;
  // Reserving first fixes the capacity, and the resize then stays within it. Resizing first would
  // leave the capacity to the container.
  chunk.samples.reserve(capacity);
  chunk.samples.resize(filled);
  return chunk;
}

// One call of shrinkBuffer: the room before it, the count passed to it, the room expected
// afterwards and whether a message is due.
struct ShrinkCase {
  size_t capacity;
  uint64_t expected;
  size_t capacityAfter;
  bool logged;
};

// The cases fit two conditions that must both hold: the capacity is more than twice the expected
// count, and that count is above 20. So 100 for 40 shrinks but 100 for 50, exactly twice, does
// not; 1000 for 21 shrinks but 1000 for 20 does not.
TEST(ShrinkBuffer, GivesStorageBackOnlyWhenFarAboveTheExpectedCount) {
  const ShrinkCase cases[] = {
      {100, 40, 40, true}, {100, 50, 100, false}, {1000, 20, 1000, false},
      {1000, 21, 21, true}, {1000, 100, 100, true}, {1000, 600, 1000, false},
      {1000, 15, 1000, false}, {0, 30, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.capacity) + " for " + std::to_string(c.expected));
    // A new capture in each round starts with no records, so the counts below belong to one case
    // alone.
    LogCapture capture(logging::trace);
    auto chunk = chunkWithRoom(c.capacity, 0);
    chunk.shrinkBuffer(c.expected);
    EXPECT_EQ(chunk.samples.capacity(), c.capacityAfter);
    const std::string text =
        "Buffer shrinking from " + std::to_string(c.capacity) + " to " + std::to_string(c.expected);
    EXPECT_EQ(capture.count(text), c.logged ? 1u : 0u);
    // The total is checked beside the text, so an additional message with other wording would also
    // fail the case.
    EXPECT_EQ(capture.records().size(), c.logged ? 1u : 0u);
  }
}

TEST(ShrinkBuffer, TheMessageIsADebugRecord) {
  LogCapture capture(logging::trace);
  auto chunk = chunkWithRoom(100, 0);
  chunk.shrinkBuffer(40);
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records().front().severity, logging::debug);
}

TEST(ShrinkBuffer, SamplesThatAreThereSurvive) {
  auto chunk = chunkWithRoom(1000, 0);
  chunk.samples = {{1, 1.0}, {2, 2.0}};
  // Reserving after the assignment makes the starting capacity certain, whatever the assignment
  // did to the buffer.
  chunk.samples.reserve(1000);
  chunk.shrinkBuffer(30);
  // The buffer shrinks to the expected count of 30, not to the two samples it holds.
  EXPECT_EQ(chunk.samples.capacity(), 30u);
  EXPECT_EQ(ticksOf(chunk.samples), (Ticks{1, 2}));
}

TEST(ShiftBuffer, TheRecycledChunkIsSizedForTheNewestOne) {
  auto node = nodeWithChunks<CoreDouble>({{}, {}});
  node->chunks().front()->samples.reserve(1000);
  // The size of the newest chunk is the expected count for the recycled one. Here 1000 is more
  // than twice 100, so the old buffer is cut to 100.
  node->lastDataChunk()->samples.resize(100);
  LogCapture capture(logging::trace);
  node->shiftBuffer();
  EXPECT_EQ(capture.count("Buffer shrinking from 1000 to 100"), 1u);
  // After the shift lastDataChunk returns the recycled chunk, which is the one whose room was
  // reduced.
  EXPECT_EQ(node->lastDataChunk()->samples.capacity(), 100u);
}

TEST(ClearLastBuffer, KeepsRoomForTwiceWhatTheChunkHeld) {
  struct Case {
    size_t capacity;
    size_t filled;
    size_t capacityAfter;
  };
  // The expected count is twice the number of samples held. 11 samples give 22, which is above 20,
  // so 1000 shrinks to 22; 10 give 20 and nothing happens; 30 give 60, and 200 is more than twice
  // that.
  for (const Case& c : {Case{1000, 11, 22}, Case{1000, 10, 1000}, Case{200, 30, 60}}) {
    SCOPED_TRACE(c.filled);
    auto node = nodeWithChunks<CoreDouble>({{}});
    node->lastDataChunk()->samples.reserve(c.capacity);
    node->lastDataChunk()->samples.resize(c.filled);
    LogCapture capture(logging::trace);
    node->clearLastBuffer();
    EXPECT_EQ(node->lastDataChunk()->samples.capacity(), c.capacityAfter);
    EXPECT_EQ(capture.contains("Buffer shrinking from"), c.capacityAfter != c.capacity);
  }
}

TEST(ClearLastBuffer, AnEmptyChunkLeavesTheLastValue) {
  auto node = nodeWithChunks<CoreDouble>({{}});
  // The sample's timestamp 3 and the chunk's last_timestamp 30 differ on purpose, so the checks
  // show which of the two lastSample and lastTimestamp report.
  node->lastSample() = {3, 3.5};
  node->lastDataChunk()->detect_loss = true;
  node->lastDataChunk()->last_timestamp = 30;
  node->clearLastBuffer();
  EXPECT_EQ(node->lastSample().timestamp, 3u);
  EXPECT_TRUE(node->lastDataChunk()->detect_loss);
  EXPECT_EQ(node->lastTimestamp(), 30u);
}

TEST(ClearLastBuffer, NumericNodesReportTheClearedNewestValue) {
  auto doubles = nodeWithChunks<CoreDouble>({{}});
  doubles->lastDataChunk()->samples = {{1, 1.5}, {2, 2.5}};
  doubles->clearLastBuffer();
  // The buffer is empty by now, so lastValue must be reading the saved last sample. For integers
  // it gives that value as a floating point number.
  EXPECT_EQ(doubles->lastValue(), 2.5);

  auto integers = nodeWithChunks<CoreInteger>({{}});
  integers->lastDataChunk()->samples = {{1, 4}, {2, 5}};
  integers->clearLastBuffer();
  EXPECT_EQ(integers->lastValue(), 5.0);
}

TEST(ClearLastBuffer, ScopeWavesKeepTheirSampleBuffers) {
  auto node = nodeWithChunks<qvScopeWave>({{1}});
  node->lastDataChunk()->samples.back().waveFloat.assign({0.5f, 1.5f});
  node->clearLastBuffer();
  // The saved sample must still own its wave data once the chunk's sample is gone, so both the
  // length and a value are checked.
  ASSERT_EQ(node->lastSample().waveFloat.size(), 2u);
  EXPECT_EQ(node->lastSample().waveFloat[1], 1.5f);
}

// Trimming a demodulator node to a common start.
struct AlignCase {
  const char* name;
  bool fillHoles;
  // alignStart takes the timestamp by reference: this is the value going in, and timestampAfter is
  // what it must hold on return.
  tickType timestamp;
  bool result;
  tickType timestampAfter;
  Ticks remaining;
};

TEST(AlignStart, TrimsTheNewestDemodulatorChunk) {
  // With filled holes and a spacing of 100, the index is computed: (1250 - 1000) / 100 gives 2, so
  // the start is 1200. Otherwise the first sample at or after 1250 is searched, which is 1300. A
  // timestamp before the first sample returns false but is raised to 1000. One past the end
  // returns false, changes nothing and trims nothing.
  const AlignCase cases[] = {
      {"before the first sample", false, 0, false, 1000, {1000, 1100, 1200, 1300}},
      {"at the first sample", false, 1000, true, 1000, {1000, 1100, 1200, 1300}},
      {"equidistant rounds down", true, 1250, true, 1200, {1200, 1300}},
      {"searched rounds up", false, 1250, true, 1300, {1300}},
      {"equidistant past the end", true, 1500, false, 1500, {1000, 1100, 1200, 1300}},
      {"searched past the end", false, 1500, false, 1500, {1000, 1100, 1200, 1300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The older chunk with tick 5 is there to show that only the newest chunk is trimmed.
    auto node = nodeWithChunks<qvDemodSample>({{5}, {1000, 1100, 1200, 1300}});
    node->lastDataChunk()->fill_holes = c.fillHoles;
    // The spacing is set in all cases, so fill_holes alone decides between computing the index and
    // searching.
    node->lastDataChunk()->min_delta = 100;
    tickType timestamp = c.timestamp;
    EXPECT_EQ(node->alignStart(timestamp), c.result);
    EXPECT_EQ(timestamp, c.timestampAfter);
    EXPECT_EQ(ticksOf(node->lastDataChunk()->samples), c.remaining);
    EXPECT_EQ(ticksOf(node->chunks().front()->samples), (Ticks{5}));
  }
}

TEST(AlignStart, AnInvalidSpacingFallsBackToTheSearch) {
  auto node = nodeWithChunks<qvDemodSample>({{1000, 1100, 1200, 1300}});
  node->lastDataChunk()->fill_holes = true;
  node->lastDataChunk()->min_delta = 100;
  // With invalid_delta set the spacing may not be used, even though fill_holes is on. The result
  // is 1300 from the search instead of the computed 1200.
  node->lastDataChunk()->invalid_delta = true;
  tickType timestamp = 1250;
  EXPECT_TRUE(node->alignStart(timestamp));
  EXPECT_EQ(timestamp, 1300u);
}

TEST(AlignStart, ANodeWithoutSamplesOrChunks) {
  // A chunk without samples is an ordinary failure that returns false and keeps the timestamp,
  // whereas a node without a chunk throws.
  auto empty = nodeWithChunks<qvDemodSample>({{}});
  tickType timestamp = 10;
  EXPECT_FALSE(empty->alignStart(timestamp));
  EXPECT_EQ(timestamp, 10u);

  auto none = std::make_shared<qvData<qvDemodSample>>(true);
  QV_EXPECT_THROW_MESSAGE(none->alignStart(timestamp), QVAPIException, kNoLastChunk);
}

} // namespace
} // namespace testing
} // namespace vextro
