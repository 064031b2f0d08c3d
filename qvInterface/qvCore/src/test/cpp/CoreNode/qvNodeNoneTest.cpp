// The empty node: answers every query as empty and refuses every chunk and
// annotation operation with its own texts.

#include "NodeTestSupport.hpp"

#include "CoreNode/ChunkMetaData.hpp"
#include "QVEvent.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace vextro {
namespace testing {
namespace {

// Exercises the node that stands for no data. A table of calls, made through the qvNode base
// class, checks that chunk and annotation operations throw with a fixed text and leave the node
// without chunks. The other tests show the opposite side: queries answer empty values, several
// setters are accepted without effect, headers are made afresh for each request, and copies keep
// the settings but not the origin.
constexpr char kNoChunks[] = "qvNodeNone does not contain data chunks.";
constexpr char kNoAnnotations[] = "qvNodeNone does not contain data chunks as well as no annotations.";

// One row of the table: a label for the trace, the call to make on a node, and the exact text the
// exception must carry.
struct Refusal {
  const char* operation;
  std::function<void(qvNode&)> call;
  const char* message;
};

TEST(qvNodeNone, RefusesChunkAndAnnotationOperations) {
  // This node and the three locals below are captured by reference in some rows, so they must
  // outlive the table, and the rows share them.
  auto other = std::make_shared<qvData<CoreDouble>>(true);
  other->resize(1);
  ChunkMetaData meta;
  std::vector<qvNode::Ptr_t> pieces;
  StreamingTransitions_t transitions(1);
  // The casts in the push_back rows select the overload for each integer type, which a plain
  // literal 1 would not do.
  const std::vector<Refusal> refusals = {
      {"push_back(uint8)", [](qvNode& n) { n.push_back(static_cast<unsigned char>(1)); }, "Illegal mixing of types."},
      {"push_back(double)", [](qvNode& n) { n.push_back(1.0); }, "Illegal mixing of types."},
      {"push_back(int64)", [](qvNode& n) { n.push_back(static_cast<int64_t>(1)); }, "Illegal mixing of types."},
      {"push_back(uint64)", [](qvNode& n) { n.push_back(static_cast<uint64_t>(1)); }, "Illegal mixing of types."},
      {"appendData", [](qvNode& n) { n.appendData(*std::make_unique<QVEvent>()); }, "Cannot assign data to qvNode."},
      {"grow", [](qvNode& n) { n.grow(1); }, "qvNodeNone cannot grow."},
      {"setLastChunkHeader", [](qvNode& n) { n.setLastChunkHeader(ChunkHeader::create()); }, kNoChunks},
      {"getAnnotation", [](qvNode& n) { n.getAnnotation("a"); }, kNoAnnotations},
      {"getConstAnnotation", [](qvNode& n) { n.getConstAnnotation("a"); }, kNoAnnotations},
      {"addAnnotation", [](qvNode& n) { n.addAnnotation(0, "a", 0, 0, 0, 0, "", "", "", 0, 0, ""); }, kNoAnnotations},
      {"removeAnnotation", [](qvNode& n) { n.removeAnnotation("a"); }, kNoAnnotations},
      {"shiftBuffer", [](qvNode& n) { n.shiftBuffer(); }, kNoChunks},
      {"clearLastBuffer", [](qvNode& n) { n.clearLastBuffer(); }, kNoChunks},
      {"split", [&](qvNode& n) { n.split(pieces, transitions, "dev1"); }, kNoChunks},
      {"copyTo", [&](qvNode& n) { n.copyTo(other, 0); }, kNoChunks},
      {"copySelectedTo", [&](qvNode& n) { n.copySelectedTo(other, 0); }, kNoChunks},
      {"transfer", [&](qvNode& n) { n.transfer(other, 0); }, kNoChunks},
      {"transferRecycle", [&](qvNode& n) { n.transferRecycle(other, 0); }, kNoChunks},
      {"transferAndClear", [&](qvNode& n) { n.transferAndClear(other, 0); }, kNoChunks},
      {"moveFirstChunkData", [&](qvNode& n) { n.moveFirstChunkData(other); }, kNoChunks},
      {"removeEmptyChunks", [](qvNode& n) { n.removeEmptyChunks(); }, kNoChunks},
      {"removeUnfinishedChunks", [](qvNode& n) { n.removeUnfinishedChunks(); }, kNoChunks},
      {"removeChunk", [](qvNode& n) { n.removeChunk(0); }, kNoChunks},
      {"createDataChunk", [&](qvNode& n) { n.createDataChunk(other.get(), 0, 10, 0, true); }, kNoChunks},
      {"createDataChunkResampled",
       [&](qvNode& n) { n.createDataChunkResampled(other.get(), meta, 0, 1, 0, 1, 0, 0, true, 0, 1, 0); }, kNoChunks},
      {"appendToDataChunk", [&](qvNode& n) { n.appendToDataChunk(other.get(), 0, 10, 0, true); }, kNoChunks},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.operation);
    // A new node per row keeps one refused call from influencing the next.
    qvNodeNone node(true);
    QV_EXPECT_THROW_MESSAGE(refusal.call(node), QVException, refusal.message);
    EXPECT_EQ(node.chunkCount(), 0u);
  }
  // Checked once after the whole table: no split, copy or transfer put anything into the shared
  // arguments before it was refused.
  EXPECT_TRUE(pieces.empty());
  EXPECT_EQ(other->chunkCount(), 1u);
}

TEST(qvNodeNone, AnswersEveryQueryAsEmpty) {
  qvNodeNone node;
  EXPECT_TRUE(node.empty());
  EXPECT_TRUE(node.allChunksEmpty());
  EXPECT_EQ(node.chunkCount(), 0u);
  EXPECT_EQ(node.lastTimestamp(), 0u);
  EXPECT_EQ(node.lastChunkMinDelta(), 0u);
  EXPECT_TRUE(std::isnan(node.lastValue()));

  tickType timestamp = 99;
  // Answers true, as a successful alignment would, and leaves the caller's timestamp alone.
  EXPECT_TRUE(node.alignStart(timestamp));
  EXPECT_EQ(timestamp, 99u);

  // Unlike grow(1), which throws, resize(5) is accepted and ignored, as are the setters below, so
  // generic code can configure this node without a special case.
  node.resize(5);
  node.setThrowOnLoss(true);
  node.setLossDetection(true);
  node.setFillHoles(true);
  node.setLastTimestamp(7);
  node.setLastSampleTimestamp(8);
  EXPECT_EQ(node.chunkCount(), 0u);
  EXPECT_EQ(node.lastTimestamp(), 0u);
}

TEST(qvNodeNone, HandsOutFreshDefaultHeaders) {
  qvNodeNone node;
  auto first = node.lastChunkHeader();
  auto second = node.lastChunkHeader();
  // The pointers are dereferenced below, so the test must end here if either is null.
  ASSERT_TRUE(first && second);
  // This compares the pointers: two requests give two separate headers, so a change to one does
  // not show in the other.
  EXPECT_NE(first, second);
  EXPECT_EQ(first->createdtimestamp, 0u);
  EXPECT_TRUE(first->name.empty());
  // Index 12 refers to no chunk, yet a default header comes back and not an error.
  auto indexed = node.chunkHeader(12);
  ASSERT_TRUE(indexed);
  EXPECT_EQ(indexed->flags, 0u);
}

TEST(qvNodeNone, CopiesKeepTimeBaseAndFlags) {
  // The constructor argument is what timestamped() reports, so the copies below must take it over
  // as well.
  qvNodeNone node(true);
  node.setTimeBase(1e-8);
  node.setMultiChunk(true);
  node.setEquisampled(true);
  // The origin is set so that its absence in the copies means something: it is not carried over
  // like the time base and the flags.
  node.setOrigin("/dev1/none");
  // With no chunk to copy, copyLastChunk() must give the same kind of result as createEmpty().
  for (const auto& copy : {node.createEmpty(), node.copyLastChunk()}) {
    ASSERT_TRUE(std::dynamic_pointer_cast<qvNodeNone>(copy));
    EXPECT_EQ(copy->timeBase(), 1e-8);
    EXPECT_TRUE(copy->multiChunk());
    EXPECT_TRUE(copy->equisampled());
    EXPECT_TRUE(copy->timestamped());
    EXPECT_TRUE(copy->origin().empty());
  }
}

TEST(qvNodeNone, VisitsTheFirstOverload) {
  qvNodeNone node;
  // Position 0 shows that the visitor is called with the overload that comes first in its order.
  EXPECT_EQ(visitorPosition(node), 0);
}

} // namespace
} // namespace testing
} // namespace vextro
