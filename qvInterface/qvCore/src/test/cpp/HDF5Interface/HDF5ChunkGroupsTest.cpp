// Numbering of chunk groups from the chunks' creation times.

#include "HDF5Interface/HDF5ChunkGroups.hpp"

#include "CoreNode/qvData.hpp"

#include <gtest/gtest.h>

namespace vextro {
namespace testing {
namespace {

TEST(ChunkGroups, CreationTimesAreCollectedInChunkOrder) {
  qvData<CoreDouble> node(true);
  EXPECT_TRUE(collectChunkCreatedTimestamps(node).empty());
  node.resize(3);
  // The iterator moves before each assignment, so the first chunk keeps its creation time of 0 and
  // the expected list starts with 0.
  auto chunk = node.chunks().begin();
  (*++chunk)->header->createdtimestamp = 500;
  (*++chunk)->header->createdtimestamp = 500;
  EXPECT_EQ(collectChunkCreatedTimestamps(node), (std::vector<uint64_t>{0, 500, 500}));
}

// Distinct times are numbered in ascending order over all nodes, and chunks of different nodes
// with the same time share a number. In "overlapping" the times 7, 9 and 12 become 0, 1 and 2. Two
// equal times within one node still need a group each: /a with {5, 5} takes 0 and 1, /b's chunk at
// 5 shares 0, and its chunk at 6 moves on to 2. Chunks with time 0 are numbered after all the
// others.
TEST(ChunkGroups, ChunksAreNumberedByCreationTimeAcrossNodes) {
  struct Case {
    const char* what;
    ChunkGroupIndex times;
    ChunkGroupIndex groups;
    // The highest group number in use, or -1 when there are no groups at all.
    int64_t last;
  };
  const std::vector<Case> cases{
      {"shared time", {{"/a", {100, 200, 300}}, {"/b", {200}}}, {{"/a", {0, 1, 2}}, {"/b", {1}}}, 2},
      {"overlapping", {{"/a", {7, 9}}, {"/b", {9, 12}}}, {{"/a", {0, 1}}, {"/b", {1, 2}}}, 2},
      {"no time comes last", {{"/a", {0, 5}}}, {{"/a", {1, 0}}}, 1},
      {"no time shared", {{"/a", {3, 0}}, {"/b", {0}}}, {{"/a", {0, 1}}, {"/b", {1}}}, 1},
      {"equal times of one node", {{"/a", {5, 5}}, {"/b", {5, 6}}}, {{"/a", {0, 1}}, {"/b", {0, 2}}}, 2},
      {"several without time", {{"/a", {0, 0, 0}}}, {{"/a", {0, 1, 2}}}, 2},
      {"node without chunks", {{"/a", {}}, {"/b", {4}}}, {{"/a", {}}, {"/b", {0}}}, 0},
      {"empty tree", {}, {}, -1},
  };
  for (const Case& c : cases) {
    const ChunkGroupIndex groups = numberChunkGroups(c.times);
    EXPECT_EQ(groups, c.groups) << c.what;
    EXPECT_EQ(lastChunkGroup(groups), c.last) << c.what;
  }
}

TEST(ChunkGroups, GroupNamesHaveAtLeastThreeDigits) {
  EXPECT_EQ(chunkGroupName(0), "000");
  EXPECT_EQ(chunkGroupName(7), "007");
  EXPECT_EQ(chunkGroupName(999), "999");
  EXPECT_EQ(chunkGroupName(1234), "1234");
}

} // namespace
} // namespace testing
} // namespace vextro
