// Moving chunks between nodes: whole with the last sample, emptied for
// reuse, topped up with new chunks, and the content of one chunk.

#include "NodeTestSupport.hpp"
#include "TimedSamples.hpp"

#include "QVException.hpp"
#include "TestCommon.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace vextro {
namespace testing {
namespace {

// Expected for a null target, a qvNodeNone and a node with another element type alike.
constexpr char kTransferTypeMismatch[] = "Nodes of different types cannot be transferred.";
// Thrown by transfer and transferAndClear when the count exceeds the chunks in the source, but
// only after the available ones have been moved.
constexpr char kNotEnough[] = "Not enough chunks available to transfer.";

// The returned list is a snapshot of the chunk pointers. It keeps its order and content while the
// node's own list changes, so a test can compare chunk identity before and after a move.
template <class T> std::vector<typename qvData<T>::ChunkPtr_t> chunkList(const qvData<T>& node) {
  return {node.chunks().begin(), node.chunks().end()};
}

template <class T> class Transfer : public ::testing::Test {};
TYPED_TEST_SUITE(Transfer, AllElementTypes, ElementNames);

TYPED_TEST(Transfer, MovesTheOldestChunkObjectsBehindTheTargets) {
  auto source = nodeWithChunks<TypeParam>({{1, 2}, {3}, {4, 5, 6}});
  source->chunks().front()->annotations.push_back(
      boost::make_shared<Annotation>("a", 0, 0, 0, 0, "", "", "", 0, 0, ""));
  // The node's last sample is separate from its chunks and has to be set by hand here; filling the
  // chunks is not relied on to do it.
  source->lastSample() = sampleAt<TypeParam>(6);
  auto target = nodeWithChunks<TypeParam>({{0}});
  const auto before = chunkList(*source);
  const auto headerA = before[0]->header;
  const auto x = target->chunks().front();

  source->transfer(target, 2);

  // The chunk objects themselves move, oldest first, and are placed behind the chunk the target
  // already had. The newest source chunk stays because only two were asked for.
  EXPECT_EQ(chunkList(*source), (std::vector<typename qvData<TypeParam>::ChunkPtr_t>{before[2]}));
  EXPECT_EQ(chunkList(*target), (std::vector<typename qvData<TypeParam>::ChunkPtr_t>{x, before[0], before[1]}));
  // A plain transfer leaves the moved chunk untouched, including its header object, annotations
  // and samples.
  EXPECT_EQ(before[0]->header, headerA);
  EXPECT_EQ(before[0]->annotations.size(), 1u);
  EXPECT_EQ(ticksOf(before[0]->samples), (std::vector<tickType>{1, 2}));
  // The target receives the source node's last sample, 6, and not 3, which is the newest sample
  // among the moved chunks. The source keeps its own.
  EXPECT_EQ(tickOf(target->lastSample()), 6u);
  EXPECT_EQ(tickOf(source->lastSample()), 6u);
}

TYPED_TEST(Transfer, AShortageMovesEverythingThenThrows) {
  auto source = nodeWithChunks<TypeParam>({{1}, {2}, {3}});
  source->lastSample() = sampleAt<TypeParam>(3);
  auto target = std::make_shared<qvData<TypeParam>>(false);

  // Five chunks are requested and three exist. The three are moved and the last sample is handed
  // over before the exception, so a caller that catches it finds the data in the target and
  // nothing in the source.
  QV_EXPECT_THROW_MESSAGE(source->transfer(target, 5), QVAPIException, kNotEnough);
  EXPECT_TRUE(source->empty());
  QV_EXPECT_THROW_MESSAGE(source->lastDataChunk(), QVAPIException, kNoLastChunk);
  ASSERT_EQ(target->chunkCount(), 3u);
  EXPECT_EQ(ticksOf(target->lastDataChunk()->samples), (std::vector<tickType>{3}));
  EXPECT_EQ(tickOf(target->lastSample()), 3u);
}

TYPED_TEST(Transfer, EmptiedChunksKeepTheirStorageAndAnnotations) {
  auto source = nodeWithChunks<TypeParam>({{}});
  auto& chunk = *source->chunks().front();
  // A thousand samples make the buffer large enough for the capacity check below to mean
  // something.
  for (tickType t = 0; t < 1000; ++t) {
    chunk.samples.push_back(sampleAt<TypeParam>(t));
  }
  // These flags are set on the moved chunk but not on the target's newest one, so they must all be
  // false afterwards.
  chunk.detect_loss = chunk.throw_on_loss = chunk.data_loss = chunk.invalid_delta = true;
  chunk.min_delta = 7;
  chunk.trigger = 9;
  chunk.header->createdtimestamp = 42;
  chunk.annotations.push_back(boost::make_shared<Annotation>("a", 0, 0, 0, 0, "", "", "", 0, 0, ""));
  source->lastSample() = sampleAt<TypeParam>(1);
  const auto moved = source->chunks().front();
  const auto oldHeader = moved->header;

  auto target = nodeWithChunks<TypeParam>({{5}});
  // An emptied chunk takes its settings from the target's newest chunk. fill_holes and
  // last_timestamp are set here and nowhere on the source, so they show that this happened.
  target->lastDataChunk()->fill_holes = true;
  target->lastDataChunk()->last_timestamp = 5000;
  target->lastSample() = sampleAt<TypeParam>(2);

  source->transferAndClear(target, 1);

  ASSERT_EQ(target->chunkCount(), 2u);
  EXPECT_EQ(target->lastDataChunk(), moved);
  EXPECT_TRUE(moved->samples.empty());
  // The samples go but the storage stays, which is what makes a recycled chunk worth having. A
  // thousand samples can be appended again without a new allocation.
  EXPECT_GE(moved->samples.capacity(), 1000u);
  EXPECT_TRUE(moved->fill_holes);
  EXPECT_FALSE(moved->detect_loss);
  EXPECT_FALSE(moved->throw_on_loss);
  EXPECT_EQ(moved->last_timestamp, 5000u);
  EXPECT_EQ(moved->min_delta, 0u);
  EXPECT_EQ(moved->trigger, 0u);
  EXPECT_FALSE(moved->data_loss);
  EXPECT_FALSE(moved->invalid_delta);
  // The chunk gets a new header instead of a cleared one, and its createdtimestamp starts at 0
  // again, not at 42.
  EXPECT_NE(moved->header, oldHeader);
  EXPECT_EQ(moved->header->createdtimestamp, 0u);
  EXPECT_EQ(moved->annotations.size(), 1u);
  // With the samples thrown away there is no last sample to hand on, so both nodes keep the one
  // they had. This differs from transfer.
  EXPECT_EQ(tickOf(source->lastSample()), 1u);
  EXPECT_EQ(tickOf(target->lastSample()), 2u);
}

TYPED_TEST(Transfer, RecycleTopsTheTargetUpWithNewChunks) {
  auto source = nodeWithChunks<TypeParam>({{1, 2}});
  const auto recycled = source->chunks().front();
  auto target = nodeWithChunks<TypeParam>({{3}, {4}});
  const auto old = chunkList(*target);
  target->lastDataChunk()->detect_loss = true;
  target->lastDataChunk()->last_timestamp = 77;
  target->lastSample() = sampleAt<TypeParam>(4);

  // Three chunks are requested and the source has one. Recycling does not treat this as a
  // shortage: it reuses the one and creates the other two.
  source->transferRecycle(target, 3);

  EXPECT_TRUE(source->empty());
  const auto after = chunkList(*target);
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after[0], old[0]);
  EXPECT_EQ(after[1], old[1]);
  EXPECT_EQ(after[2], recycled);
  // Index 2 is the recycled chunk, 3 and 4 are new. They must be indistinguishable: empty and with
  // the settings of the target's former newest chunk.
  for (size_t i = 2; i < 5; ++i) {
    EXPECT_TRUE(after[i]->samples.empty()) << i;
    EXPECT_TRUE(after[i]->detect_loss) << i;
    EXPECT_FALSE(after[i]->fill_holes) << i;
    EXPECT_EQ(after[i]->last_timestamp, 77u) << i;
  }
  EXPECT_EQ(tickOf(target->lastSample()), 4u);
}

// Every refused target, for every operation and count: nothing changes.
TEST(TransferTarget, OtherTypesAndNullAreRefusedBeforeAnythingMoves) {
  using Move = std::function<void(qvData<CoreDouble>&, qvNode::Ptr_t, size_t)>;
  const std::vector<std::pair<const char*, Move>> moves = {
      {"transfer", [](qvData<CoreDouble>& s, qvNode::Ptr_t t, size_t n) { s.transfer(t, n); }},
      {"transferAndClear", [](qvData<CoreDouble>& s, qvNode::Ptr_t t, size_t n) { s.transferAndClear(t, n); }},
      {"transferRecycle", [](qvData<CoreDouble>& s, qvNode::Ptr_t t, size_t n) { s.transferRecycle(t, n); }},
  };
  // This node is shared by all rounds. That works only because a refused move leaves it unchanged,
  // which the chunk count at the end of each round confirms.
  auto otherType = nodeWithChunks<CoreInteger>({{1}});
  const std::vector<std::pair<const char*, qvNode::Ptr_t>> targets = {
      {"null", nullptr}, {"none", std::make_shared<qvNodeNone>()}, {"integer", otherType}};
  for (const auto& move : moves) {
    for (const auto& target : targets) {
      // A count of zero must be refused too, which shows that the target is checked even when
      // nothing would be moved.
      for (size_t count : {0u, 2u}) {
        SCOPED_TRACE(std::string(move.first) + " into " + target.first + " count " + std::to_string(count));
        // The source is rebuilt in every round so that a failure in one combination cannot affect
        // the next.
        auto source = nodeWithChunks<CoreDouble>({{1}, {2}});
        QV_EXPECT_THROW_MESSAGE(move.second(*source, target.second, count), QVAPIException, kTransferTypeMismatch);
        EXPECT_EQ(source->chunkCount(), 2u);
        EXPECT_EQ(otherType->chunkCount(), 1u);
      }
    }
  }
}

TEST(TransferTarget, TimestampedAndUntimedNodesOfOneTypeMatch) {
  auto source = nodeWithChunks<CoreDouble>({{1}});
  auto untimed = std::make_shared<qvData<CoreDouble>>(false);
  // Only the element type has to match. Whether a node is timestamped plays no part in the check.
  source->transfer(untimed, 1);
  EXPECT_EQ(untimed->chunkCount(), 1u);
}

TEST(TransferTarget, ANodeIsNotTransferredIntoItself) {
  auto node = nodeWithChunks<CoreDouble>({{1}, {2}});
  // The count equals the number of chunks, so it is the identity of source and target that is
  // refused and not a shortage. Chunks and order must be unchanged after all three attempts.
  EXPECT_THROW(node->transfer(node, 2), QVAPIException);
  EXPECT_THROW(node->transferAndClear(node, 2), QVAPIException);
  EXPECT_THROW(node->transferRecycle(node, 2), QVAPIException);
  EXPECT_EQ(ticksOf(node->chunks().front()->samples), (std::vector<tickType>{1}));
  EXPECT_EQ(node->chunkCount(), 2u);
}

TEST(TransferCount, ZeroMovesNothingButHandsOnTheLastSample) {
  // The source has no chunk at all, yet a count of zero is not a shortage, so nothing is thrown
  // and the last sample still reaches the target.
  auto source = std::make_shared<qvData<CoreDouble>>(true);
  source->lastSample() = {12, 1.5};
  auto target = nodeWithChunks<CoreDouble>({{1}});
  source->transfer(target, 0);
  EXPECT_EQ(target->chunkCount(), 1u);
  EXPECT_EQ(target->lastSample().timestamp, 12u);
  EXPECT_EQ(target->lastSample().value, 1.5);
}

TEST(TransferCount, ClearingShortageThrowsAfterMovingWhatThereIs) {
  auto source = nodeWithChunks<CoreDouble>({{1}});
  auto target = std::make_shared<qvData<CoreDouble>>(true);
  // As with transfer, the exception comes after the move. The one available chunk has arrived in
  // the target and is already emptied.
  QV_EXPECT_THROW_MESSAGE(source->transferAndClear(target, 2), QVAPIException, kNotEnough);
  EXPECT_TRUE(source->empty());
  ASSERT_EQ(target->chunkCount(), 1u);
  EXPECT_TRUE(target->lastDataChunk()->samples.empty());
}

TEST(TransferCount, ChunksEmptiedIntoAnEmptyTargetStartFromScratch) {
  auto source = nodeWithChunks<CoreDouble>({{1}, {2}});
  // The settings are made different from their defaults on both chunks, so the checks below would
  // notice a value that was carried along.
  for (auto& chunk : source->chunks()) {
    chunk->detect_loss = chunk->fill_holes = chunk->throw_on_loss = true;
    chunk->last_timestamp = 99;
  }
  auto target = std::make_shared<qvData<CoreDouble>>(true);
  // The target has no newest chunk to take settings from, so the first chunk falls back to
  // defaults, and the second finds the same defaults in the first.
  source->transferAndClear(target, 2);
  for (const auto& chunk : target->chunks()) {
    EXPECT_FALSE(chunk->detect_loss || chunk->fill_holes || chunk->throw_on_loss);
    EXPECT_EQ(chunk->last_timestamp, 0u);
  }
}

TEST(TransferCount, RecyclingFromAnEmptySourceGrowsOnly) {
  auto source = std::make_shared<qvData<CoreDouble>>(true);
  auto target = std::make_shared<qvData<CoreDouble>>(true);
  // An empty source is no error here, in contrast to transfer and transferAndClear: all five
  // chunks are created.
  source->transferRecycle(target, 5);
  EXPECT_EQ(target->chunkCount(), 5u);
  EXPECT_TRUE(target->allChunksEmpty());
}

TEST(TransferLastSample, VectorBytesAreSharedAndScopeBuffersCopied) {
  auto vectors = std::make_shared<qvData<CoreVectorData>>(true);
  vectors->lastSample().vector->assign({1, 2, 3});
  auto vectorTarget = std::make_shared<qvData<CoreVectorData>>(true);
  // A value on the target that the source does not have shows whether the transfer member is
  // overwritten along with the vector.
  vectorTarget->lastSample().transfer.nextBlock = 4;
  vectors->transfer(vectorTarget, 0);
  // The pointers are equal, so both nodes refer to the same bytes, and changing them through one
  // node is visible in the other. The target's own transfer state stays at 4.
  EXPECT_EQ(vectorTarget->lastSample().vector, vectors->lastSample().vector);
  EXPECT_EQ(vectorTarget->lastSample().transfer.nextBlock, 4u);

  auto scopes = std::make_shared<qvData<qvScopeWave>>(true);
  scopes->lastSample().wave16.assign({1, 2});
  auto scopeTarget = std::make_shared<qvData<qvScopeWave>>(true);
  scopes->transfer(scopeTarget, 0);
  ASSERT_EQ(scopeTarget->lastSample().wave16.size(), 2u);
  // Same length but another address: the target has its own copy of the wave, and later changes to
  // the source do not reach it.
  EXPECT_NE(scopeTarget->lastSample().wave16.data(), scopes->lastSample().wave16.data());
}

// moveFirstChunkData: the target's newest chunk takes over the content and
// header of the source's oldest chunk.
struct MoveFirstChunkData : ::testing::Test {
  // GoogleTest creates a new fixture object for each test, so both nodes are built again and no
  // test sees what another one moved.
  std::shared_ptr<qvData<CoreDouble>> source = nodeWithChunks<CoreDouble>({{10, 20}, {30}});
  std::shared_ptr<qvData<CoreDouble>> target = nodeWithChunks<CoreDouble>({{1}, {2, 3}});

  void SetUp() override {
    // The oldest source chunk gets values that differ from the defaults, so their arrival in the
    // target can be recognised.
    auto& from = *source->chunks().front();
    from.fill_holes = true;
    from.min_delta = 10;
    from.rate_change = true;
    from.trigger = 15;
    from.last_timestamp = 20;
    from.header->status = 0;
    from.header->name = "source";
    from.header->color = 7;
    // The annotation is put on the target's chunk to show that it stays there when content and
    // header are replaced.
    target->lastDataChunk()->annotations.push_back(
        boost::make_shared<Annotation>("kept", 0, 0, 0, 0, "", "", "", 0, 0, ""));
  }
};

TEST_F(MoveFirstChunkData, KeepsAPinnedNameAndColour) {
  auto& header = *target->lastChunkHeader();
  // With this status the target's name, color and status outlast the move. With the status left
  // alone, as in the next test, the source's values win.
  header.status = 6;
  header.name = "target";
  header.color = 3;
  const auto sourceHeader = source->chunks().front()->header;

  source->moveFirstChunkData(target);

  // The source's oldest chunk leaves the node once its content is taken, and the chunk with 30
  // remains.
  ASSERT_EQ(source->chunkCount(), 1u);
  EXPECT_EQ(ticksOf(source->lastDataChunk()->samples), (std::vector<tickType>{30}));
  ASSERT_EQ(target->chunkCount(), 2u);
  const auto& newest = *target->lastDataChunk();
  // The content replaces the target's 2 and 3 and is not appended to them. The number of chunks in
  // the target does not change.
  EXPECT_EQ(ticksOf(newest.samples), (std::vector<tickType>{10, 20}));
  EXPECT_TRUE(newest.fill_holes);
  EXPECT_TRUE(newest.rate_change);
  EXPECT_EQ(newest.min_delta, 10u);
  EXPECT_EQ(newest.trigger, 15u);
  EXPECT_EQ(newest.last_timestamp, 20u);
  // The header object comes from the source and the kept fields are written into it. A pointer to
  // the target's former header therefore no longer refers to the one in use.
  EXPECT_EQ(newest.header, sourceHeader);
  EXPECT_EQ(newest.header->name, "target");
  EXPECT_EQ(newest.header->color, 3u);
  EXPECT_EQ(newest.header->status, 6u);
  EXPECT_EQ(newest.annotations.size(), 1u);
}

TEST_F(MoveFirstChunkData, TakesTheSourceHeaderAsItIsWithoutPins) {
  // Only the name is set and the status is not, so the name is lost to the source's.
  target->lastChunkHeader()->name = "target";
  source->moveFirstChunkData(target);
  EXPECT_EQ(target->lastChunkHeader()->name, "source");
  EXPECT_EQ(target->lastChunkHeader()->color, 7u);
  EXPECT_EQ(target->lastChunkHeader()->status, 0u);
}

TEST_F(MoveFirstChunkData, DoesNothingWithoutTwoFittingNodes) {
  const std::vector<std::pair<const char*, qvNode::Ptr_t>> targets = {
      {"null", nullptr},
      {"other type", nodeWithChunks<CoreInteger>({{1}})},
      {"no chunk", std::make_shared<qvData<CoreDouble>>(true)}};
  for (const auto& t : targets) {
    SCOPED_TRACE(t.first);
    // Unlike the transfer methods, which throw for a null or foreign target, this one returns
    // quietly. It must do so before taking anything from the source.
    EXPECT_NO_THROW(source->moveFirstChunkData(t.second));
    EXPECT_EQ(source->chunkCount(), 2u);
    EXPECT_EQ(ticksOf(source->chunks().front()->samples), (std::vector<tickType>{10, 20}));
  }
  auto emptySource = std::make_shared<qvData<CoreDouble>>(true);
  // An empty source has no content to give, so the target's newest chunk must keep its 2 and 3
  // instead of being emptied.
  EXPECT_NO_THROW(emptySource->moveFirstChunkData(target));
  EXPECT_EQ(ticksOf(target->lastDataChunk()->samples), (std::vector<tickType>{2, 3}));
}

// Within one node the oldest chunk's content replaces the newest one's; a
// single chunk is both, and stays.
TEST_F(MoveFirstChunkData, IntoItselfTheOldestChunkReplacesTheNewest) {
  const auto sourceHeader = source->chunks().front()->header;
  // The node starts with 10, 20 in the oldest chunk and 30 in the newest. The oldest content and
  // its header replace the newest, one chunk is left, and 30 is gone.
  source->moveFirstChunkData(source);
  ASSERT_EQ(source->chunkCount(), 1u);
  EXPECT_EQ(ticksOf(source->lastDataChunk()->samples), (std::vector<tickType>{10, 20}));
  EXPECT_EQ(source->lastDataChunk()->trigger, 15u);
  EXPECT_EQ(source->lastChunkHeader(), sourceHeader);

  // Now the oldest and the newest chunk are the same object. Removing it after the move would
  // leave the node empty, so the call has to change nothing.
  source->moveFirstChunkData(source);
  ASSERT_EQ(source->chunkCount(), 1u);
  EXPECT_EQ(ticksOf(source->lastDataChunk()->samples), (std::vector<tickType>{10, 20}));
}

} // namespace
} // namespace testing
} // namespace vextro
