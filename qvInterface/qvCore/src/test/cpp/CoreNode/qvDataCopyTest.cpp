// Copying chunks into another node and copying a node's newest chunk.

#include "NodeTestSupport.hpp"

#include "QVException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>

namespace vextro {
namespace testing {
namespace {

// Checks what copyTo, copySelectedTo, copyLastChunk and pushChunkCopy carry over and what they
// leave behind. makeSource builds nodes whose chunks can be told apart by time, value and header
// name, so a test can see which chunk arrived. Copies are appended behind the target's chunks, the
// flags follow the source, and annotations are dropped. The two texts tell the refusals apart,
// which matters because the count is examined before the target.
constexpr char kCountMismatch[] = "Not enough or too many chunks available to copy.";
constexpr char kTypeMismatch[] = "Nodes of different types cannot be transferred.";

using DoubleNode = qvData<CoreDouble>;

// Chunks start at ticks 10, 20, 30 and so on, and sample values equal their timestamps. The second
// chunk thus holds 20 and 21, ends at 21 and is named "chunk 20".
std::shared_ptr<DoubleNode> makeSource(size_t chunks) {
  auto node = std::make_shared<DoubleNode>(true);
  node->resize(chunks);
  tickType t = 10;
  for (auto& chunk : node->chunks()) {
    chunk->samples = {{t, 1.0 * t}, {t + 1, 1.0 * t + 1}};
    chunk->last_timestamp = t + 1;
    chunk->min_delta = 1;
    // Set away from what a fresh chunk would show, so that a field missed by the copy is noticed.
    chunk->data_loss = true;
    chunk->trigger = t;
    chunk->header->createdtimestamp = t;
    chunk->header->name = "chunk " + std::to_string(t);
    chunk->annotations.push_back(boost::make_shared<Annotation>("id", 0, 0, 0, 0, "", "", "", 0, 0, ""));
    t += 10;
  }
  return node;
}

TEST(CopyTo, AppendsIndependentCopiesBehindTheTargetsChunks) {
  auto source = makeSource(2);
  source->setMultiChunk(true);
  source->setEquisampled(true);
  source->setTimeBase(1e-6);
  source->lastSample() = {21, 21.0};
  auto target = std::make_shared<DoubleNode>(false);
  target->resize(1);
  // Differs from the source's 21 so the test can tell whose last sample the target has afterwards.
  target->lastSample() = {3, 3.0};
  auto own = target->chunks().front();

  source->copyTo(target, 2);
  ASSERT_EQ(target->chunkCount(), 3u);
  EXPECT_EQ(target->chunks().front(), own);
  EXPECT_TRUE(target->multiChunk());
  EXPECT_TRUE(target->equisampled());
  // The source's 1e-6 is not taken over, unlike the two flags above.
  EXPECT_EQ(target->timeBase(), qvNode::defaultTimeBase);
  // The target keeps its own last sample at 3, while lastTimestamp gives 21, the end of the newest
  // copied chunk.
  EXPECT_EQ(target->lastSample().timestamp, 3u);
  EXPECT_EQ(target->lastTimestamp(), 21u);

  // Position 1 is the copy of the source's first chunk, the one that starts at 10 and ends with
  // the value 11.
  auto copied = *std::next(target->chunks().begin());
  const auto& original = *source->chunks().front();
  EXPECT_NE(copied.get(), &original);
  EXPECT_EQ(copied->samples.size(), 2u);
  EXPECT_EQ(copied->samples.back().value, 11.0);
  EXPECT_TRUE(copied->data_loss);
  EXPECT_EQ(copied->min_delta, 1u);
  EXPECT_EQ(copied->trigger, 10u);
  EXPECT_EQ(copied->last_timestamp, 11u);
  EXPECT_NE(copied->header, original.header);
  EXPECT_EQ(copied->header->name, "chunk 10");
  EXPECT_TRUE(copied->annotations.empty());

  // Samples and header are changed through the copy; the source must still read 10.0 and status 0.
  copied->samples.front().value = -1.0;
  copied->header->status = 1;
  EXPECT_EQ(original.samples.front().value, 10.0);
  EXPECT_EQ(original.header->status, 0u);
}

TEST(CopyTo, ChecksTheCountBeforeTheTarget) {
  auto source = makeSource(2);
  auto strings = std::make_shared<qvData<std::string>>(false);
  QV_EXPECT_THROW_MESSAGE(source->copyTo(strings, 3), QVAPIException, kCountMismatch);
  // A null target with a wrong count still reports the count; with the right count, below, it
  // reports the type.
  QV_EXPECT_THROW_MESSAGE(source->copyTo(nullptr, 1), QVAPIException, kCountMismatch);
  QV_EXPECT_THROW_MESSAGE(source->copyTo(strings, 2), QVAPIException, kTypeMismatch);
  QV_EXPECT_THROW_MESSAGE(source->copyTo(nullptr, 2), QVAPIException, kTypeMismatch);
  QV_EXPECT_THROW_MESSAGE(source->copyTo(std::make_shared<qvNodeNone>(), 2), QVAPIException, kTypeMismatch);
  EXPECT_TRUE(strings->empty());
}

TEST(CopyTo, AnEmptySourceCopiesOnlyTheFlags) {
  auto source = std::make_shared<DoubleNode>(true);
  source->setMultiChunk(true);
  auto target = std::make_shared<DoubleNode>(true);
  source->copyTo(target, 0);
  EXPECT_TRUE(target->multiChunk());
  EXPECT_TRUE(target->empty());
}

// The count of 2 is correct, so it is the target that is refused. Copying would otherwise append
// to the very chunks being read.
TEST(CopyTo, ANodeIsNeverCopiedIntoItself) {
  auto source = makeSource(2);
  EXPECT_THROW(source->copyTo(source, 2), QVAPIException);
  EXPECT_THROW(source->copySelectedTo(source, 2), QVAPIException);
  EXPECT_EQ(source->chunkCount(), 2u);
}

TEST(CopySelectedTo, CopiesOnlyChunksWithTheSelectionBit) {
  auto source = makeSource(3);
  // Selection is the lowest status bit: 6 is binary 110 and not selected, 1 | 4 is binary 101 and
  // selected. The third chunk keeps its default of 0.
  source->chunkHeader(0)->status = 6;
  source->chunkHeader(1)->status = 1 | 4;
  auto target = std::make_shared<DoubleNode>(true);

  QV_EXPECT_THROW_MESSAGE(source->copySelectedTo(target, 1), QVAPIException, kCountMismatch);
  source->copySelectedTo(target, 3);
  ASSERT_EQ(target->chunkCount(), 1u);
  EXPECT_EQ(target->lastChunkHeader()->name, "chunk 20");
  // The status travels unchanged, selection bit included.
  EXPECT_EQ(target->lastChunkHeader()->status, 5u);

  source->chunkHeader(1)->status = 0;
  // With the bit cleared this call succeeds but adds nothing, so the count stays at 1.
  source->copySelectedTo(target, 3);
  EXPECT_EQ(target->chunkCount(), 1u);

  // With nothing selected only the flags are copied.
  source->setMultiChunk(true);
  source->setEquisampled(true);
  auto untouched = std::make_shared<DoubleNode>(true);
  source->copySelectedTo(untouched, 3);
  EXPECT_TRUE(untouched->empty());
  EXPECT_TRUE(untouched->multiChunk());
  EXPECT_TRUE(untouched->equisampled());
}

TEST(CopyLastChunk, CopiesOnlyTheNewestChunkWithDefaultLastSample) {
  auto source = makeSource(3);
  source->setTimeBase(1e-7);
  source->setMultiChunk(true);
  source->setOrigin("/dev1/pids/0/stream/value");
  // A recognisable value that must not turn up in the copy, which gets a default last sample
  // instead.
  source->lastSample() = {99, 9.0};

  // copyLastChunk returns a general node; sameType narrows it, and the assertion stops the test if
  // that yields null.
  auto copy = DoubleNode::sameType(source->copyLastChunk());
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->chunkCount(), 1u);
  EXPECT_EQ(copy->lastChunkHeader()->name, "chunk 30");
  EXPECT_NE(copy->lastChunkHeader(), source->lastChunkHeader());
  EXPECT_TRUE(copy->lastDataChunk()->annotations.empty());
  EXPECT_EQ(copy->timeBase(), 1e-7);
  EXPECT_TRUE(copy->multiChunk());
  EXPECT_TRUE(copy->origin().empty());
  EXPECT_EQ(copy->lastSample().timestamp, 0u);
  // NaN compares unequal even to itself, so an equality check could not be used.
  EXPECT_TRUE(std::isnan(copy->lastSample().value));

  // A node without chunks gives an empty node back, not a null pointer.
  auto empty = std::make_shared<DoubleNode>(true);
  EXPECT_TRUE(empty->copyLastChunk()->empty());
}

TEST(ChunkCopy, VectorDataSharesItsBytes) {
  auto source = std::make_shared<qvData<CoreVectorData>>(true);
  source->resize(1);
  CoreVectorData value;
  value.vector->assign({1, 2, 3});
  source->lastDataChunk()->samples.push_back(value);
  auto target = std::make_shared<qvData<CoreVectorData>>(true);
  source->copyTo(target, 1);
  // The pointer survives two steps, the push_back into the source and the copy into the target.
  EXPECT_EQ(target->lastDataChunk()->samples.front().vector, value.vector);
}

TEST(ChunkCopy, AChunkWithoutHeaderGetsADefaultOne) {
  qvDataChunk<CoreDouble> chunk;
  // Forces the null header; the copy must still have one, because lastChunkHeader is dereferenced
  // by users such as the check below.
  chunk.header.reset();
  chunk.samples.push_back({1, 1.0});
  auto node = std::make_shared<DoubleNode>(true);
  node->pushChunkCopy(chunk);
  ASSERT_TRUE(node->lastChunkHeader());
  EXPECT_EQ(node->lastChunkHeader()->createdtimestamp, 0u);
  EXPECT_EQ(node->lastDataChunk()->samples.size(), 1u);
}

} // namespace
} // namespace testing
} // namespace vextro
