// Copies of chunks whose samples own memory share nothing with the source
// but the bytes of vector data; string nodes copy like every other node.

#include "NodeTestSupport.hpp"
#include "TimedSamples.hpp"

#include "QVException.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

namespace vextro {
namespace testing {
namespace {

// Checks how deep a chunk copy goes, for samples that hold vectors, maps, strings or a shared byte
// buffer, and for nodes of plain std::string. The helper sends a source's chunks through copyTo
// into a fresh node and returns that node's newest chunk. The node goes out of scope with the
// helper, so the returned pointer has to keep the chunk alive. The tests then write to the copy
// and look at the source, or compare pointers.
template <class T> typename qvData<T>::ChunkPtr_t copiedChunk(const std::shared_ptr<qvData<T>>& source) {
  auto target = std::make_shared<qvData<T>>(true);
  source->copyTo(target, source->chunkCount());
  return target->lastDataChunk();
}

TEST(ChunkCopyElements, RecordsThatOwnMemoryAreDuplicated) {
  auto scopes = nodeWithChunks<qvScopeWave>({{1}});
  scopes->lastDataChunk()->samples[0].wave16.assign({1, 2});
  scopes->lastDataChunk()->samples[0].waveFloat.assign({0.5f});
  auto scopeCopy = copiedChunk(scopes);
  scopeCopy->samples[0].wave16[0] = 9;
  // The write of 9 went to the copy; a shared buffer would show it here instead of 1.
  EXPECT_EQ(scopes->lastDataChunk()->samples[0].wave16[0], 1);
  EXPECT_EQ(scopeCopy->samples[0].waveFloat.size(), 1u);

  auto pwa = nodeWithChunks<qvPwaWave>({{1}});
  pwa->lastDataChunk()->samples[0].bins.resize(3);
  auto pwaCopy = copiedChunk(pwa);
  pwaCopy->samples[0].bins.clear();
  EXPECT_EQ(pwa->lastDataChunk()->samples[0].bins.size(), 3u);

  auto sweeps = nodeWithChunks<CoreSweeperWave>({{1}});
  sweeps->lastDataChunk()->samples[0].doubleColumns["grid"] = {1.0, 2.0};
  auto sweepCopy = copiedChunk(sweeps);
  sweepCopy->samples[0].doubleColumns["grid"][0] = -1.0;
  EXPECT_EQ(sweeps->lastDataChunk()->samples[0].doubleColumns["grid"][0], 1.0);

  auto texts = nodeWithChunks<qvTreeChanged>({{1}});
  texts->lastDataChunk()->samples[0].name = "/dev1/demods/0";
  auto textCopy = copiedChunk(texts);
  // Writing one character in place, not assigning a new string, would also reveal two samples
  // using the same buffer.
  textCopy->samples[0].name[1] = 'X';
  EXPECT_EQ(texts->lastDataChunk()->samples[0].name, "/dev1/demods/0");
}

TEST(ChunkCopyElements, VectorDataSharesBytesButNotAnAssemblyInProgress) {
  auto vectors = nodeWithChunks<CoreVectorData>({{1}});
  auto& value = vectors->lastDataChunk()->samples[0];
  value.vector->assign({1, 2, 3});
  value.transfer.nextBlock = 2;
  value.transfer.bytes.assign({7, 7});
  auto copy = copiedChunk(vectors);
  // Compares the pointers, not the bytes: both samples must refer to the same buffer.
  EXPECT_EQ(copy->samples[0].vector, value.vector);
  // The source stood at block 2 with two bytes collected; the copy starts again from zero.
  EXPECT_EQ(copy->samples[0].transfer.nextBlock, 0u);
  EXPECT_TRUE(copy->samples[0].transfer.bytes.empty());
}

TEST(StringNodeCopy, CopiesFollowTheTargetsOwnChunks) {
  auto source = nodeWithChunks<std::string>({{1}, {2, 3}, {4}});
  source->setMultiChunk(true);
  for (auto& chunk : source->chunks()) {
    chunk->fill_holes = true;
    chunk->header->name = "strings";
    chunk->annotations.push_back(boost::make_shared<Annotation>("a", 0, 0, 0, 0, "", "", "", 0, 0, ""));
  }
  auto target = nodeWithChunks<std::string>({{0}});
  target->setTimeBase(1e-6);
  // Kept to prove by identity that copying appends and leaves the target's first chunk in place.
  const auto own = target->chunks().front();

  source->copyTo(target, 3);

  ASSERT_EQ(target->chunkCount(), 4u);
  EXPECT_EQ(target->chunks().front(), own);
  EXPECT_TRUE(target->multiChunk());
  EXPECT_EQ(target->timeBase(), 1e-6);
  // Position 2 in the target is the source's position 1, because the target's own chunk comes
  // first.
  auto copy = *std::next(target->chunks().begin(), 2);
  const auto& original = *std::next(source->chunks().begin());
  EXPECT_NE(copy, original);
  EXPECT_EQ(copy->samples, (std::vector<std::string>{"2", "3"}));
  EXPECT_TRUE(copy->fill_holes);
  EXPECT_EQ(copy->header->name, "strings");
  // The name is equal but the header is a separate object, so later edits to one do not reach the
  // other.
  EXPECT_NE(copy->header, original->header);
  EXPECT_TRUE(copy->annotations.empty());
}

TEST(StringNodeCopy, SelectionAndRefusals) {
  auto source = nodeWithChunks<std::string>({{1}, {2}, {3}});
  source->chunkHeader(1)->status = 1;
  auto target = std::make_shared<qvData<std::string>>(false);
  // The count is the source's total of 3 chunks, although just one carries the selection bit;
  // passing 1 is refused below.
  source->copySelectedTo(target, 3);
  ASSERT_EQ(target->chunkCount(), 1u);
  EXPECT_EQ(target->lastDataChunk()->samples, (std::vector<std::string>{"2"}));
  QV_EXPECT_THROW_MESSAGE(source->copySelectedTo(target, 1), QVAPIException,
                          "Not enough or too many chunks available to copy.");

  auto stamped = std::make_shared<qvData<CoreString>>(true);
  QV_EXPECT_THROW_MESSAGE(source->copyTo(stamped, 3), QVAPIException,
                          "Nodes of different types cannot be transferred.");
  // Both the count and the type are wrong here, and the count is what gets reported.
  QV_EXPECT_THROW_MESSAGE(source->copyTo(stamped, 2), QVAPIException,
                          "Not enough or too many chunks available to copy.");
  EXPECT_TRUE(stamped->empty());
}

} // namespace
} // namespace testing
} // namespace vextro
