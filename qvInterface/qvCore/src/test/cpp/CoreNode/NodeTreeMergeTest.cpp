// Merging result trees path by path and cutting them at recording
// transitions.

#include "NodeTestSupport.hpp"
#include "TimedSamples.hpp"
#include "CoreNode/NodeTreeMerge.hpp"

#include "QVException.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using Ticks = std::vector<tickType>;
/// Per path, the ticks of every chunk.
using TreeContents = std::map<std::string, std::vector<Ticks>>;

// Turns a tree into plain ticks that can be compared and printed. Empty chunks stay visible as
// empty lists, which lets the tests count the padding. It handles CoreDouble nodes only.
TreeContents contents(const CoreNodeTree& tree) {
  TreeContents out;
  for (const auto& [path, node] : tree) {
    auto typed = qvData<CoreDouble>::sameType(node);
    EXPECT_TRUE(typed) << path;
    // Creates the entry before the loop, so a node without chunks still appears, as a path with an
    // empty list.
    auto& chunks = out[path];
    for (const auto& chunk : typed->chunks()) {
      chunks.push_back(ticksOf(chunk->samples));
    }
  }
  return out;
}

// The source's only path is /b with three chunks. /a sorts before it and gets three empty chunks,
// one for each copied chunk, while /z sorts after it and stays as it was.
TEST(CopyNodesInto, PadsEarlierTargetNodesAndCreatesMissingOnes) {
  CoreNodeTree source{{"/b", nodeWithChunks<CoreDouble>({{1}, {2}, {3}})}};
  CoreNodeTree target{{"/a", nodeWithChunks<CoreDouble>({{9}})}, {"/z", nodeWithChunks<CoreDouble>({{8}})}};
  copyNodesInto(source, target);
  EXPECT_EQ(contents(target), (TreeContents{{"/a", {{9}, {}, {}, {}}}, {"/b", {{1}, {2}, {3}}}, {"/z", {{8}}}}));
  EXPECT_TRUE(target.at("/b")->timestamped());
  // The source keeps its data and shares no chunk with the copy.
  EXPECT_EQ(contents(source), (TreeContents{{"/b", {{1}, {2}, {3}}}}));
  // Emptying a source chunk after the copy would also empty the target's chunk if the two shared
  // it.
  qvData<CoreDouble>::sameType(source.at("/b"))->chunks().front()->samples.clear();
  EXPECT_EQ(contents(target).at("/b").front(), (Ticks{1}));
}

// Data for a path that both trees hold goes behind the existing chunks. /b is missing from the
// source but lies between its paths, so it is padded with one empty chunk and keeps pace with /a
// and /c.
TEST(CopyNodesInto, AppendsToNodesTheTargetHolds) {
  CoreNodeTree source{{"/a", nodeWithChunks<CoreDouble>({{1}})}, {"/c", nodeWithChunks<CoreDouble>({{3}})}};
  CoreNodeTree target{{"/a", nodeWithChunks<CoreDouble>({{0}})},
                      {"/b", nodeWithChunks<CoreDouble>({{7}})},
                      {"/c", nodeWithChunks<CoreDouble>({{2}})}};
  copyNodesInto(source, target);
  EXPECT_EQ(contents(target), (TreeContents{{"/a", {{0}, {1}}}, {"/b", {{7}, {}}}, {"/c", {{2}, {3}}}}));
}

// The count of 1 moves only the oldest chunk: 5 goes over and 6 stays in the source. /a has no
// chunks and is removed, while /b has data and is padded.
TEST(TransferNodesInto, RemovesEmptiedTargetNodesAndMovesTheData) {
  auto moved = nodeWithChunks<CoreDouble>({{5}, {6}});
  // Taken before the transfer, because afterwards the source no longer holds this chunk.
  const auto oldest = moved->chunks().front();
  CoreNodeTree source{{"/c", moved}};
  CoreNodeTree target{{"/a", std::make_shared<qvData<CoreDouble>>(true)}, {"/b", nodeWithChunks<CoreDouble>({{1}})}};
  transferNodesInto(source, target, 1);
  EXPECT_EQ(contents(target), (TreeContents{{"/b", {{1}, {}}}, {"/c", {{5}}}}));
  // Compares pointers, not contents: the very same chunk must have changed trees, without a copy.
  EXPECT_EQ(qvData<CoreDouble>::sameType(target.at("/c"))->chunks().front(), oldest);
  EXPECT_EQ(contents(source), (TreeContents{{"/c", {{6}}}}));
}

// Both source chunks leave the source, but the target gains them without their samples: {1} is
// followed by two empty chunks.
TEST(TransferAndClearNodesInto, LeavesEmptiedChunksInTheTarget) {
  CoreNodeTree source{{"/a", nodeWithChunks<CoreDouble>({{5}, {6}})}};
  CoreNodeTree target{{"/a", nodeWithChunks<CoreDouble>({{1}})}};
  transferAndClearNodesInto(source, target, 2);
  EXPECT_EQ(contents(target), (TreeContents{{"/a", {{1}, {}, {}}}}));
  EXPECT_TRUE(source.at("/a")->empty());
}

// /b has no chunks and would be removed by a transfer from a source with nodes, as the test above
// shows. With no source nodes it must stay, and /a must get no padding.
TEST(NodeTreeMerge, AnEmptySourceChangesNothing) {
  const TreeContents before{{"/a", {{1}}}, {"/b", {}}};
  CoreNodeTree target{{"/a", nodeWithChunks<CoreDouble>({{1}})}, {"/b", std::make_shared<qvData<CoreDouble>>(true)}};
  CoreNodeTree empty;
  copyNodesInto(empty, target);
  transferNodesInto(empty, target, 1);
  transferAndClearNodesInto(empty, target, 1);
  EXPECT_EQ(contents(target), before);
}

// The merge is not undone on failure. /a has already been moved when /b turns out to hold
// CoreInteger in the target, and /c is never reached, so it is still complete in the source and
// absent from the target.
TEST(NodeTreeMerge, NodesOfAnotherTypeStopTheMergeWhereTheyAre) {
  CoreNodeTree source{{"/a", nodeWithChunks<CoreDouble>({{1}})}, {"/b", nodeWithChunks<CoreDouble>({{2}})},
                      {"/c", nodeWithChunks<CoreDouble>({{3}})}};
  CoreNodeTree target{{"/b", nodeWithChunks<CoreInteger>({{0}})}};
  QV_EXPECT_THROW_MESSAGE(transferNodesInto(source, target, 1), QVAPIException,
                          "Nodes of different types cannot be transferred.");
  EXPECT_TRUE(source.at("/a")->empty());
  EXPECT_EQ(source.at("/c")->chunkCount(), 1u);
  EXPECT_EQ(target.count("/c"), 0u);
}

// The steps build on each other, so their order matters. A shift drops the oldest chunk and ends
// with an empty one, keeping the count: {1}, {2} becomes {2}, {}. An append adds an empty chunk
// and raises the count to three.
TEST(NodeTreeHelpers, ActOnEveryNode) {
  CoreNodeTree tree{{"/a", nodeWithChunks<CoreDouble>({{1}, {2}})}, {"/b", nodeWithChunks<CoreDouble>({{3}, {4}})}};
  EXPECT_EQ(chunkCountOfFirstNode(tree), 2u);
  EXPECT_EQ(chunkCountOfFirstNode(CoreNodeTree{}), 0u);
  shiftBuffersOfAllNodes(tree);
  EXPECT_EQ(contents(tree), (TreeContents{{"/a", {{2}, {}}}, {"/b", {{4}, {}}}}));
  appendChunkToAllNodes(tree);
  EXPECT_EQ(contents(tree), (TreeContents{{"/a", {{2}, {}, {}}}, {"/b", {{4}, {}, {}}}}));
  shiftBuffersOfAllNodes(tree);
  tree.at("/a")->grow(1);
  qvData<CoreDouble>::sameType(tree.at("/a"))->lastDataChunk()->samples = samplesAt<CoreDouble>({7});
  clearLastBufferOfAllNodes(tree);
  EXPECT_EQ(contents(tree).at("/a").back(), Ticks{});
  // Clearing empties the chunk's samples, yet the node must still report its newest sample, tick
  // 7.
  EXPECT_EQ(qvData<CoreDouble>::sameType(tree.at("/a"))->lastSample().timestamp, 7u);
}

// opens and closes differ only in the first flag. Both name a single device, dev1, and its tick.
StreamingTransition opens(tickType tick) { return {{{"dev1", tick}}, true, false, {}}; }
StreamingTransition closes(tickType tick) { return {{{"dev1", tick}}, false, false, {}}; }

// Closing at 200 and 400 and opening at 300 and 450 cuts the ticks into {100, 150}, {300, 350} and
// {500}. The sample at 300 lies exactly on an opening and belongs to the piece that starts there.
// /dev1/Y appears in no target, because the path list has a lower case y and names are matched
// exactly.
TEST(SplitNodesInto, GrowsTheTargetListOnePiecePerFile) {
  CoreNodeTree source{{"/dev1/x", nodeWithChunks<CoreDouble>({{100, 150, 300, 350, 500}})},
                      {"/dev1/skipped", nodeWithChunks<CoreDouble>({{1}})},
                      {"/dev1/Y", nodeWithChunks<CoreDouble>({{120}})}};
  std::vector<CoreNodeTree> targets;
  splitNodesInto(source, targets, {"/dev1/x", "/dev1/y"}, {closes(200), opens(300), closes(400), opens(450)});
  // Stops the test on a wrong count, since the next lines index the list.
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(contents(targets[0]), (TreeContents{{"/dev1/x", {{100, 150}}}}));
  EXPECT_EQ(contents(targets[1]), (TreeContents{{"/dev1/x", {{300, 350}}}}));
  EXPECT_EQ(contents(targets[2]), (TreeContents{{"/dev1/x", {{500}}}}));
}

// The list already holds one tree, which takes the first piece: {100} becomes a second chunk
// behind {50}. Only the piece after the opening at 250 needs a new tree.
TEST(SplitNodesInto, APieceForAPathTheTreeHoldsIsAppendedNotLost) {
  CoreNodeTree source{{"/dev1/x", nodeWithChunks<CoreDouble>({{100, 300}})}};
  std::vector<CoreNodeTree> targets(1);
  targets[0]["/dev1/x"] = nodeWithChunks<CoreDouble>({{50}});
  splitNodesInto(source, targets, {"/dev1/x"}, {closes(200), opens(250)});
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(contents(targets[0]), (TreeContents{{"/dev1/x", {{50}, {100}}}}));
  EXPECT_EQ(contents(targets[1]), (TreeContents{{"/dev1/x", {{300}}}}));
}

} // namespace
} // namespace testing
} // namespace vextro
