// The container model over every element type: a fresh container, visitor
// dispatch, chunk count and headers, the loss switches, removals, the empty
// copy and the refused operations.

#include "NodeTestSupport.hpp"

#include "QVException.hpp"
#include "TestCommon.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>

namespace vextro {
namespace testing {
namespace {

// googletest builds this fixture once for each type in AllElementTypes. The helpers live in a base
// class that depends on the type parameter, so the test bodies must reach them through this->.
template <class T> class NodeModel : public ::testing::Test {
protected:
  using Node = qvData<T>;

  static std::shared_ptr<Node> makeNode(bool timestamped = true) { return std::make_shared<Node>(timestamped); }

  /// A node of `count` chunks; chunk i holds i + 1 default samples and a
  /// header with createdtimestamp 100 * (i + 1).
  static std::shared_ptr<Node> makeFilled(size_t count) {
    auto node = makeNode();
    node->resize(count);
    size_t i = 0;
    for (auto& chunk : node->chunks()) {
      // Sizes and timestamps differ from chunk to chunk, so either one tells which chunk survived
      // a removal: a node of 3 holds 1, 2 and 3 samples under the timestamps 100, 200 and 300.
      chunk->samples.resize(i + 1);
      chunk->header->createdtimestamp = 100 * (i + 1);
      ++i;
    }
    return node;
  }
};

TYPED_TEST_SUITE(NodeModel, AllElementTypes, ElementNames);

TYPED_TEST(NodeModel, NewContainerHoldsNothingAndRefusesLastChunkOperations) {
  auto node = this->makeNode(false);
  EXPECT_TRUE(node->empty());
  EXPECT_TRUE(node->allChunksEmpty());
  EXPECT_EQ(node->chunkCount(), 0u);
  EXPECT_FALSE(node->timestamped());
  // The default time base equals 1 / 210e6 and is compared exactly, not within a tolerance.
  EXPECT_EQ(node->timeBase(), 4.761904761904762e-9);
  EXPECT_TRUE(node->origin().empty());
  EXPECT_FALSE(node->multiChunk());
  EXPECT_FALSE(node->equisampled());

  QV_EXPECT_THROW_MESSAGE(node->lastDataChunk(), QVAPIException, kNoLastChunk);
  QV_EXPECT_THROW_MESSAGE(node->lastChunkMinDelta(), QVAPIException, kNoLastChunk);
  QV_EXPECT_THROW_MESSAGE(node->lastChunkHeader(), QVAPIException, kNoLastChunk);
  // The header passed here is a real one, so the refusal can only come from the missing chunk. A
  // null header is refused with the same exception type even when a chunk exists.
  QV_EXPECT_THROW_MESSAGE(node->setLastChunkHeader(ChunkHeader::create()), QVAPIException, kNoLastChunk);
  QV_EXPECT_THROW_MESSAGE(node->setLastTimestamp(5), QVAPIException, kNoLastChunk);
  QV_EXPECT_THROW_MESSAGE(node->lastTimestamp(), QVAPIException, kNoLastChunk);
  QV_EXPECT_THROW_MESSAGE(node->setLastSampleTimestamp(5), QVAPIException, kNoLastChunk);
}

TYPED_TEST(NodeModel, PushBackIsRefusedForEveryValueKind) {
  auto node = this->makeFilled(1);
  // Calling through the base class makes overload resolution look at the push_back set of qvNode.
  // The casts below then pick one value type each; a plain 1 would be an int.
  qvNode& base = *node;
  QV_EXPECT_THROW_MESSAGE(base.push_back(static_cast<unsigned char>(1)), QVException, "Illegal mixing of types.");
  QV_EXPECT_THROW_MESSAGE(base.push_back(1.5), QVException, "Illegal mixing of types.");
  QV_EXPECT_THROW_MESSAGE(base.push_back(static_cast<int64_t>(-1)), QVException, "Illegal mixing of types.");
  QV_EXPECT_THROW_MESSAGE(base.push_back(static_cast<uint64_t>(1)), QVException, "Illegal mixing of types.");
  // makeFilled(1) gave the chunk one sample, and the refused calls must not have added to it.
  EXPECT_EQ(node->lastDataChunk()->samples.size(), 1u);
}

TYPED_TEST(NodeModel, AcceptCallsTheOverloadOfItsElementType) {
  auto node = this->makeNode();
  EXPECT_EQ(visitorPosition(*node), Element<TypeParam>::visitorPosition);
}

// empty() is about chunks, allChunksEmpty() about samples. A node without chunks satisfies both;
// two chunks without samples satisfy only the second.
TYPED_TEST(NodeModel, ChunksWithoutSamplesAreNotAnEmptyNode) {
  auto node = this->makeNode();
  node->resize(2);
  EXPECT_FALSE(node->empty());
  EXPECT_TRUE(node->allChunksEmpty());
  // One sample in the oldest chunk is enough, although the newest is still empty.
  node->chunks().front()->samples.resize(1);
  EXPECT_FALSE(node->allChunksEmpty());
}

TYPED_TEST(NodeModel, ResizeOfAnEmptyNodeMakesDefaultChunksWithDistinctHeaders) {
  auto node = this->makeNode();
  node->resize(3);
  ASSERT_EQ(node->chunkCount(), 3u);
  std::vector<ChunkHeader*> headers;
  for (const auto& chunk : node->chunks()) {
    EXPECT_TRUE(chunk->samples.empty());
    EXPECT_FALSE(chunk->detect_loss || chunk->fill_holes || chunk->throw_on_loss);
    EXPECT_EQ(chunk->last_timestamp, 0u);
    EXPECT_EQ(chunk->header->createdtimestamp, 0u);
    headers.push_back(chunk->header.get());
  }
  // Compared pairwise because a header is held by pointer: if two chunks shared one, writing a
  // timestamp or flag for the first would change the second as well.
  EXPECT_NE(headers[0], headers[1]);
  EXPECT_NE(headers[1], headers[2]);
  EXPECT_NE(headers[0], headers[2]);
}

TYPED_TEST(NodeModel, ResizeKeepsTheNewestChunksUntouched) {
  auto node = this->makeFilled(5);
  node->addAnnotation(500, "keep", 0, 0, 0, 0, "", "", "", 0, 0, "");
  node->chunks().back()->fill_holes = true;
  // These copy the pointers, not the chunks. They keep the chunks alive past the resize and let
  // the test check that the same objects remain, rather than equal ones.
  auto fourth = *std::next(node->chunks().begin(), 3);
  auto fifth = node->chunks().back();
  auto fifthHeader = fifth->header;

  node->resize(5);
  EXPECT_EQ(node->chunkCount(), 5u);

  // Shrinking drops from the oldest end: of the chunks with 1 to 5 samples, those with 4 and 5
  // stay. The annotation sits in the fifth chunk and has to survive with it.
  node->resize(2);
  ASSERT_EQ(node->chunkCount(), 2u);
  EXPECT_EQ(node->chunks().front(), fourth);
  EXPECT_EQ(node->chunks().back(), fifth);
  EXPECT_EQ(fifth->samples.size(), 5u);
  EXPECT_EQ(fifth->header, fifthHeader);
  EXPECT_TRUE(fifth->fill_holes);
  EXPECT_EQ(node->getAnnotation("keep"), fifth->annotations.front());

  node->resize(0);
  EXPECT_TRUE(node->empty());
  QV_EXPECT_THROW_MESSAGE(node->setLastChunkHeader(ChunkHeader::create()), QVAPIException, kNoLastChunk);
}

TYPED_TEST(NodeModel, GrownChunksInheritSwitchesAndLastTimestampOfTheNewest) {
  auto node = this->makeFilled(2);
  // These values differ from those of a default chunk, except throw_on_loss. It stays false so
  // that a grown chunk with every switch simply turned on would fail.
  auto& newest = *node->chunks().back();
  newest.detect_loss = true;
  newest.fill_holes = true;
  newest.throw_on_loss = false;
  newest.last_timestamp = 5000;
  newest.min_delta = 10;
  newest.data_loss = true;
  auto oldest = node->chunks().front();

  // grow() takes the number of chunks to add, resize() the total. Two plus two gives four, so the
  // new chunks start at position 2. They take over the three switches and last_timestamp, while
  // min_delta, the loss and change flags, the samples and the header start afresh.
  node->grow(2);
  ASSERT_EQ(node->chunkCount(), 4u);
  EXPECT_EQ(node->chunks().front(), oldest);
  for (auto it = std::next(node->chunks().begin(), 2); it != node->chunks().end(); ++it) {
    const auto& chunk = **it;
    EXPECT_TRUE(chunk.detect_loss);
    EXPECT_TRUE(chunk.fill_holes);
    EXPECT_FALSE(chunk.throw_on_loss);
    EXPECT_EQ(chunk.last_timestamp, 5000u);
    EXPECT_EQ(chunk.min_delta, 0u);
    EXPECT_FALSE(chunk.data_loss || chunk.block_loss || chunk.rate_change || chunk.invalid_delta ||
                 chunk.pending_delta_change);
    EXPECT_TRUE(chunk.samples.empty());
    EXPECT_EQ(chunk.header->createdtimestamp, 0u);
  }

  // resize() beyond the current count inherits in the same way. The newest chunk is now itself a
  // grown one, so the settings pass on from copy to copy.
  node->resize(6);
  EXPECT_TRUE(node->chunks().back()->fill_holes);
  EXPECT_EQ(node->chunks().back()->last_timestamp, 5000u);
}

// On an empty node there is no newest chunk to inherit from, so neither grow(0) nor the first
// grow(1) may depend on one.
TYPED_TEST(NodeModel, GrowByZeroChangesNothing) {
  auto node = this->makeNode();
  node->grow(0);
  EXPECT_TRUE(node->empty());
  node->grow(1);
  node->grow(0);
  EXPECT_EQ(node->chunkCount(), 1u);
}

TYPED_TEST(NodeModel, LossSwitchesReachEveryChunk) {
  auto node = this->makeFilled(3);
  node->setFillHoles(true);
  node->setLossDetection(true);
  node->setThrowOnLoss(true);
  for (const auto& chunk : node->chunks()) {
    EXPECT_TRUE(chunk->fill_holes && chunk->detect_loss && chunk->throw_on_loss);
  }
  // Switching one setting off must leave the other two as they were in each chunk.
  node->setLossDetection(false);
  for (const auto& chunk : node->chunks()) {
    EXPECT_FALSE(chunk->detect_loss);
    EXPECT_TRUE(chunk->fill_holes && chunk->throw_on_loss);
  }
}

TYPED_TEST(NodeModel, ChunkHeaderCountsFromTheOldestAndRefusesIndicesPastTheEnd) {
  auto node = this->makeFilled(3);
  EXPECT_EQ(node->chunkHeader(0)->createdtimestamp, 100u);
  EXPECT_EQ(node->chunkHeader(2)->createdtimestamp, 300u);
  EXPECT_EQ(node->chunkHeader(2), node->lastChunkHeader());
  // Valid indices run from 0 to the count minus 1, so 3 is the first one refused for 3 chunks. In
  // an empty node even 0 is out of range.
  QV_EXPECT_THROW_MESSAGE(node->chunkHeader(3), QVAPIException, "Chunk index 3 is out of range for 3 chunks.");
  auto empty = this->makeNode();
  EXPECT_THROW(empty->chunkHeader(0), QVAPIException);
}

TYPED_TEST(NodeModel, SetLastChunkHeaderSharesTheHeaderWithTheNewestChunkOnly) {
  auto node = this->makeFilled(2);
  auto header = ChunkHeader::create();
  node->setLastChunkHeader(header);
  // The name is written after the header was handed over and still shows up in the node, which
  // proves that the node holds the same object and not a copy.
  header->name = "history 7";
  EXPECT_EQ(node->lastChunkHeader()->name, "history 7");
  EXPECT_TRUE(node->chunkHeader(0)->name.empty());
  // A null header is refused before anything changes, so the previous header stays in place.
  EXPECT_THROW(node->setLastChunkHeader(ChunkHeader::Ptr_t()), QVAPIException);
  EXPECT_EQ(node->lastChunkHeader(), header);
}

TYPED_TEST(NodeModel, RemoveEmptyChunksKeepsTheOrderOfTheOthers) {
  auto node = this->makeFilled(4);
  auto second = *std::next(node->chunks().begin());
  auto fourth = node->chunks().back();
  // Emptying the first and the third chunk puts a gap at the front and one in the middle; the
  // second and the fourth remain, in that order.
  node->chunks().front()->samples.clear();
  (*std::next(node->chunks().begin(), 2))->samples.clear();
  node->removeEmptyChunks();
  ASSERT_EQ(node->chunkCount(), 2u);
  EXPECT_EQ(node->chunks().front(), second);
  EXPECT_EQ(node->chunks().back(), fourth);
}

TYPED_TEST(NodeModel, RemoveUnfinishedChunksLooksOnlyAtTheNewest) {
  auto node = this->makeFilled(3);
  // The additional 0x10 bit shows that the finished flag is tested as a bit, not by comparing the
  // whole value. With 0x10 alone the newest chunk counts as unfinished and goes.
  node->lastChunkHeader()->flags = ChunkHeader::flagFinished | 0x10;
  node->removeUnfinishedChunks();
  EXPECT_EQ(node->chunkCount(), 3u);

  node->lastChunkHeader()->flags = 0x10;
  node->removeUnfinishedChunks();
  EXPECT_EQ(node->chunkCount(), 2u);
  EXPECT_EQ(node->lastChunkHeader()->createdtimestamp, 200u);

  auto empty = this->makeNode();
  empty->removeUnfinishedChunks();
  EXPECT_TRUE(empty->empty());
}

// The return value tells whether the newest chunk was removed, not whether anything was. An
// unknown timestamp gives false, and so does removing 100, the oldest of three; removing 300, the
// newest, gives true. A sole chunk is the newest too.
TYPED_TEST(NodeModel, RemoveChunkByCreatedTimestamp) {
  auto node = this->makeFilled(3);
  EXPECT_FALSE(node->removeChunk(999));
  EXPECT_EQ(node->chunkCount(), 3u);

  EXPECT_FALSE(node->removeChunk(100));
  EXPECT_EQ(node->chunkCount(), 2u);
  EXPECT_EQ(node->chunkHeader(0)->createdtimestamp, 200u);

  EXPECT_TRUE(node->removeChunk(300));
  ASSERT_EQ(node->chunkCount(), 1u);
  EXPECT_TRUE(node->removeChunk(200));
  EXPECT_TRUE(node->empty());
}

TYPED_TEST(NodeModel, RemoveChunkTakesOnlyTheOlderOfTwoWithTheSameTimestamp) {
  auto node = this->makeFilled(3);
  // The timestamps are now 100, 200, 100. The search stops at the first match from the oldest end,
  // and the result is false because the newest chunk stays.
  node->chunkHeader(2)->createdtimestamp = 100;
  auto newest = node->chunks().back();
  EXPECT_FALSE(node->removeChunk(100));
  ASSERT_EQ(node->chunkCount(), 2u);
  EXPECT_EQ(node->chunks().back(), newest);
}

TYPED_TEST(NodeModel, RemoveChunkDropsEveryEntryOfTheSameChunk) {
  auto node = this->makeFilled(2);
  // The list now holds the first chunk twice, around the second. Removal goes by the chunk's
  // identity once it is found, so both entries leave, and the result is true because the newest
  // entry was one of them.
  node->chunks().push_back(node->chunks().front());
  EXPECT_TRUE(node->removeChunk(100));
  ASSERT_EQ(node->chunkCount(), 1u);
  EXPECT_EQ(node->lastChunkHeader()->createdtimestamp, 200u);
}

TYPED_TEST(NodeModel, CreateEmptyKeepsSettingsButNoData) {
  auto node = this->makeFilled(2);
  node->setTimeBase(1.0 / 60e6);
  node->setMultiChunk(true);
  node->setEquisampled(true);
  node->setOrigin("/dev1/demods/0/sample");

  // createEmpty() returns the base type; the cast checks that the copy has the same element type
  // as its source.
  auto copy = std::dynamic_pointer_cast<qvData<TypeParam>>(node->createEmpty());
  ASSERT_TRUE(copy);
  EXPECT_NE(copy, node);
  EXPECT_TRUE(copy->empty());
  EXPECT_EQ(copy->timeBase(), 1.0 / 60e6);
  EXPECT_TRUE(copy->multiChunk());
  EXPECT_TRUE(copy->equisampled());
  EXPECT_EQ(copy->timestamped(), node->timestamped());
  // The origin is the one setting here that is not carried over.
  EXPECT_TRUE(copy->origin().empty());
  EXPECT_EQ(node->chunkCount(), 2u);

  // The first node was timestamped, so a second one that is not shows that the flag is copied and
  // not just set.
  auto untimed = this->makeNode(false);
  EXPECT_FALSE(untimed->createEmpty()->timestamped());
}

TYPED_TEST(NodeModel, LastTimestampIsTheNewestChunksOwn) {
  auto node = this->makeFilled(2);
  node->setLastTimestamp(77);
  EXPECT_EQ(node->lastTimestamp(), 77u);
  // The older chunk keeps its own last_timestamp, here still the default 0.
  EXPECT_EQ(node->chunks().front()->last_timestamp, 0u);
  node->lastDataChunk()->min_delta = 8;
  EXPECT_EQ(node->lastChunkMinDelta(), 8u);
}

} // namespace
} // namespace testing
} // namespace vextro
