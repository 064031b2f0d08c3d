// Cutting nodes at the transitions of a recording into one node per file.

#include "NodeTestSupport.hpp"
#include "TimedSamples.hpp"

#include "QVException.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using Ticks = std::vector<tickType>;
// Shared by several refusals: a node without chunks, and a timestamped node given no transitions.
constexpr char kNoChunk[] = "No chunk available to split.";

// The second field tells an opening from a closing and is the only difference between these two
// helpers. The tick is stored per device, here for dev1.
StreamingTransition opens(tickType tick) { return {{{"dev1", tick}}, true, false, {}}; }
StreamingTransition closes(tickType tick) { return {{{"dev1", tick}}, false, false, {}}; }

/// The samples of every chunk of every piece: pieces, then chunks, then ticks.
template <class T> std::vector<std::vector<Ticks>> contents(const std::vector<qvNode::Ptr_t>& pieces) {
  std::vector<std::vector<Ticks>> out;
  for (const auto& piece : pieces) {
    auto typed = qvData<T>::sameType(piece);
    EXPECT_TRUE(typed);
    std::vector<Ticks> chunks;
    for (const auto& chunk : typed->chunks()) {
      chunks.push_back(ticksOf(chunk->samples));
    }
    // Pieces and chunks without samples are kept in the result, so an empty piece shows up as one
    // empty tick list and is not lost in the comparison.
    out.push_back(chunks);
  }
  return out;
}

// Each entry of pieces lists the ticks of one expected piece, which is enough because a source
// with one chunk gives pieces with one chunk.
struct SplitCase {
  const char* name;
  StreamingTransitions_t transitions;
  std::vector<Ticks> pieces;
};

// One chunk, the cases of a single recording.
const std::vector<SplitCase>& singleChunkCases() {
  // A piece runs from the current position up to, but not including, the closing tick. With
  // samples from 100 to 400 in steps of 50, closing at 200 and at 300 gives 100, 150 and then 200,
  // 250. In the last case the position is at 300 when the closing at 200 arrives, so that piece is
  // empty, and the closing at 350 continues from 300.
  static const std::vector<SplitCase> cases = {
      {"open then close keeps the span", {opens(100), closes(200)}, {{100, 150}}},
      {"close then open", {closes(200), opens(300)}, {{100, 150}, {300, 350, 400}}},
      {"two closings do not repeat samples", {closes(200), closes(300)}, {{100, 150}, {200, 250}}},
      {"an opening at the end runs to the end", {opens(250)}, {{250, 300, 350, 400}}},
      {"a closing at the start gives an empty piece", {closes(50)}, {{}}},
      {"a tick behind the position does not move it back", {opens(300), closes(200), closes(350)}, {{}, {300}}},
  };
  return cases;
}

template <class T> class Split : public ::testing::Test {};
using StampedElementTypes =
    ::testing::Types<CoreString, CoreInteger, qvDemodSample, qvAuxInSample, qvDioSample, CoreDouble, CoreComplex,
                     qvPwaWave, qvScopeWave, qvTreeChanged, CoreSweeperWave, CoreSpectrumWave, CoreAdvisorWave,
                     CoreAsyncReply, CoreVectorData, CoreImpedanceSample, CoreCounterSample, CoreTriggerSample>;
// Only types whose samples carry a timestamp are listed, since the cuts are placed by tick. The
// other types are covered by SplitWithoutTimestamps.
TYPED_TEST_SUITE(Split, StampedElementTypes, ElementNames);

TYPED_TEST(Split, CutsOneChunkAtTheTransitions) {
  for (const auto& c : singleChunkCases()) {
    SCOPED_TRACE(c.name);
    auto node = nodeWithChunks<TypeParam>({{100, 150, 200, 250, 300, 350, 400}});
    std::vector<qvNode::Ptr_t> pieces;
    node->split(pieces, c.transitions, "dev1");
    std::vector<std::vector<Ticks>> expected;
    for (const auto& piece : c.pieces) {
      // The extra braces wrap the ticks into a list with one chunk, the shape that contents
      // returns.
      expected.push_back({piece});
    }
    EXPECT_EQ(contents<TypeParam>(pieces), expected);
    // Splitting must leave the source as it was, with its one chunk and all seven samples.
    EXPECT_EQ(node->chunkCount(), 1u);
    EXPECT_EQ(node->chunks().front()->samples.size(), 7u);
  }
}

TEST(Split, OpenAt100CloseAt200OverSamples50To250) {
  auto node = nodeWithChunks<CoreDouble>({{50, 100, 150, 200, 250}});
  std::vector<qvNode::Ptr_t> pieces;
  node->split(pieces, {opens(100), closes(200)}, "dev1");
  // The opening tick belongs to the piece and the closing tick does not, so 100 is in and 200 is
  // out. Tick 50 lies before the opening and 250 after the closing, so neither appears.
  EXPECT_EQ(contents<CoreDouble>(pieces), (std::vector<std::vector<Ticks>>{{{100, 150}}}));
}

TEST(Split, CloseAt200OpenAt300OverSamples100To400) {
  auto node = nodeWithChunks<CoreDouble>({{100, 200, 300, 400}});
  std::vector<qvNode::Ptr_t> pieces;
  node->split(pieces, {closes(200), opens(300)}, "dev1");
  // The sample at 200 is in no piece: the closing at 200 excludes it and the next piece starts
  // only at 300.
  EXPECT_EQ(contents<CoreDouble>(pieces), (std::vector<std::vector<Ticks>>{{{100}}, {{300, 400}}}));
}

TEST(Split, EveryChunkIsCutAndJoinedIntoOnePiecePerFile) {
  // A stream that reached the saver in three polls.
  auto node = nodeWithChunks<CoreDouble>({{100, 200}, {300, 400}, {500, 600}});
  std::vector<qvNode::Ptr_t> pieces;
  node->split(pieces, {closes(250), opens(350), closes(550)}, "dev1");
  // The first piece takes 100 and 200 and ends before 300. After the opening at 350, 400 from the
  // second chunk and 500 from the third are joined into a single chunk, and 600 lies behind the
  // last closing.
  EXPECT_EQ(contents<CoreDouble>(pieces), (std::vector<std::vector<Ticks>>{{{100, 200}}, {{400, 500}}}));
}

TEST(Split, MultiChunkNodesKeepEachChunkWithItsHeader) {
  auto node = nodeWithChunks<CoreDouble>({{100, 200}, {300, 400}, {500, 600}});
  // In this mode chunk borders survive the split. The closing at 350 cuts the second chunk after
  // 300, and the first piece keeps two chunks instead of one joined chunk.
  node->setMultiChunk(true);
  size_t i = 0;
  for (auto& chunk : node->chunks()) {
    chunk->header->name = "trigger " + std::to_string(i++);
    chunk->annotations.push_back(boost::make_shared<Annotation>("a", 0, 0, 0, 0, "", "", "", 0, 0, ""));
  }
  std::vector<qvNode::Ptr_t> pieces;
  node->split(pieces, {closes(350), opens(450)}, "dev1");
  EXPECT_EQ(contents<CoreDouble>(pieces),
            (std::vector<std::vector<Ticks>>{{{100, 200}, {300}}, {{500, 600}}}));
  auto first = qvData<CoreDouble>::sameType(pieces.front());
  EXPECT_TRUE(first->multiChunk());
  EXPECT_EQ(first->chunkHeader(0)->name, "trigger 0");
  EXPECT_EQ(first->chunkHeader(1)->name, "trigger 1");
  // The piece gets a copy of the header, so changing it later does not alter the source.
  EXPECT_NE(first->chunkHeader(0), node->chunkHeader(0));
  // Annotations stay with the source chunk and are not carried into the piece.
  EXPECT_TRUE(first->chunks().front()->annotations.empty());
  // Chunks that contribute no samples are left out, so the second piece begins with the third
  // source chunk and its header.
  EXPECT_EQ(qvData<CoreDouble>::sameType(pieces.back())->chunkHeader(0)->name, "trigger 2");
}

TEST(Split, APieceWithoutSamplesStillHoldsAChunk) {
  auto node = nodeWithChunks<CoreDouble>({{100}, {200}});
  node->setMultiChunk(true);
  std::vector<qvNode::Ptr_t> pieces;
  // Both chunks lie before 500, so no sample falls into the piece. It still needs one empty chunk,
  // because lastDataChunk throws on a node without any.
  node->split(pieces, {opens(500), closes(600)}, "dev1");
  EXPECT_EQ(contents<CoreDouble>(pieces), (std::vector<std::vector<Ticks>>{{{}}}));
}

TEST(Split, APieceKeepsTheSourcesTimeBaseAndChunkValues) {
  auto node = nodeWithChunks<qvDemodSample>({{100, 200}, {300}});
  node->setTimeBase(1.0 / 60e6);
  node->setEquisampled(true);
  node->lastSample() = sampleAt<qvDemodSample>(300);
  // The values are spread over both chunks to show where the joined chunk gets them: fill_holes,
  // min_delta and trigger are set on the older one, data_loss and last_timestamp on the newer one.
  auto& older = *node->chunks().front();
  older.fill_holes = true;
  older.min_delta = 100;
  older.trigger = 7;
  older.header->name = "poll";
  node->chunks().back()->data_loss = true;
  node->chunks().back()->last_timestamp = 300;

  std::vector<qvNode::Ptr_t> pieces;
  // The range from 0 to 1000 encloses all samples, so one piece with everything is expected.
  node->split(pieces, {opens(0), closes(1000)}, "dev1");
  ASSERT_EQ(pieces.size(), 1u);
  auto piece = qvData<qvDemodSample>::sameType(pieces.front());
  EXPECT_EQ(piece->timeBase(), 1.0 / 60e6);
  EXPECT_TRUE(piece->equisampled());
  EXPECT_TRUE(piece->timestamped());
  EXPECT_TRUE(piece->origin().empty());
  EXPECT_EQ(piece->lastSample().timestamp, 300u);
  ASSERT_EQ(piece->chunkCount(), 1u);
  const auto& chunk = *piece->lastDataChunk();
  EXPECT_EQ(ticksOf(chunk.samples), (Ticks{100, 200, 300}));
  EXPECT_TRUE(chunk.fill_holes);
  EXPECT_EQ(chunk.min_delta, 100u);
  EXPECT_EQ(chunk.trigger, 7u);
  EXPECT_TRUE(chunk.data_loss);
  EXPECT_EQ(chunk.last_timestamp, 300u);
  // The name "poll" is not taken over when chunks are joined, in contrast to multi-chunk nodes,
  // where each chunk keeps its header's content.
  EXPECT_TRUE(chunk.header->name.empty());
}

TEST(Split, PiecesFollowWhatTheVectorHolds) {
  auto node = nodeWithChunks<CoreDouble>({{100}});
  auto earlier = std::make_shared<qvData<CoreDouble>>(true);
  std::vector<qvNode::Ptr_t> pieces = {earlier};
  // split appends to the vector and must not clear or reorder what earlier calls put there.
  node->split(pieces, {opens(0)}, "dev1");
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces.front(), earlier);
}

TEST(Split, EachDeviceIsCutAtItsOwnTick) {
  auto node = nodeWithChunks<CoreDouble>({{100, 200, 300, 400}});
  // One transition holds a tick for each device. For dev2 the cut at 350 leaves 100, 200 and 300;
  // using dev1's 150 would leave only 100.
  const StreamingTransition cut = {{{"dev1", 150}, {"dev2", 350}}, false, false, {}};
  std::vector<qvNode::Ptr_t> pieces;
  node->split(pieces, {cut}, "dev2");
  EXPECT_EQ(contents<CoreDouble>(pieces), (std::vector<std::vector<Ticks>>{{{100, 200, 300}}}));
}

TEST(Split, NothingToSplitIsRefused) {
  auto none = std::make_shared<qvData<CoreDouble>>(true);
  std::vector<qvNode::Ptr_t> pieces;
  QV_EXPECT_THROW_MESSAGE(none->split(pieces, {closes(1)}, "dev1"), QVAPIException, kNoChunk);
  auto node = nodeWithChunks<CoreDouble>({{1}});
  // An empty list of transitions is refused with the same message even though this node has a
  // chunk.
  QV_EXPECT_THROW_MESSAGE(node->split(pieces, {}, "dev1"), QVAPIException, kNoChunk);
  EXPECT_TRUE(pieces.empty());
}

TEST(Split, UntimedNodesGoWholeUnlessTheLastTransitionContinues) {
  // The constructor argument false makes the node untimed although its element type has a
  // timestamp field. Those fields are all zero here, so no cut by tick would make sense.
  auto node = std::make_shared<qvData<CoreDouble>>(false);
  node->grow(2);
  node->chunks().front()->samples = {{0, 1.0}};
  node->chunks().back()->samples = {{0, 2.0}};
  std::vector<qvNode::Ptr_t> pieces;
  node->split(pieces, {opens(100), closes(200)}, "dev1");
  ASSERT_EQ(pieces.size(), 1u);
  const auto& samples = qvData<CoreDouble>::sameType(pieces.front())->lastDataChunk()->samples;
  // The opening and the closing yield one piece, which joins the samples of both chunks without
  // looking at the ticks.
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples.back().value, 2.0);

  StreamingTransition running = closes(300);
  // When the last transition says that the recording goes on, no piece is produced yet.
  running.continuesRecording = true;
  // Needed because split appends; otherwise the piece from the first call would still be there.
  pieces.clear();
  node->split(pieces, {running}, "dev1");
  EXPECT_TRUE(pieces.empty());
}

template <class T> class SplitWithoutTimestamps : public ::testing::Test {};
using UntimedElementTypes = ::testing::Types<std::string, unsigned long>;
TYPED_TEST_SUITE(SplitWithoutTimestamps, UntimedElementTypes, ElementNames);

TYPED_TEST(SplitWithoutTimestamps, EveryPieceHoldsAllData) {
  auto node = nodeWithChunks<TypeParam>({{1, 2}, {3}});
  node->setTimeBase(1e-6);
  node->lastSample() = sampleAt<TypeParam>(3);
  node->chunks().front()->header->name = "first";
  node->chunks().front()->trigger = 4;
  // The number of pieces is the transition count halved and rounded up: 0 gives 0, 1 and 2 give 1,
  // 3 and 4 give 2, 5 gives 3.
  for (size_t transitions = 0; transitions <= 5; ++transitions) {
    SCOPED_TRACE(transitions);
    std::vector<qvNode::Ptr_t> pieces;
    // The transitions hold no tick for this device name, which shows that the split does not need
    // one for these types.
    node->split(pieces, StreamingTransitions_t(transitions, closes(1)), "ignored");
    ASSERT_EQ(pieces.size(), (transitions + 1) / 2);
    for (const auto& p : pieces) {
      auto piece = qvData<TypeParam>::sameType(p);
      ASSERT_EQ(piece->chunkCount(), 1u);
      EXPECT_EQ(ticksOf(piece->lastDataChunk()->samples), (Ticks{1, 2, 3}));
      // Header and trigger come from the oldest chunk. Unlike the joined chunk of timestamped
      // samples, this one does keep the header's name.
      EXPECT_EQ(piece->lastChunkHeader()->name, "first");
      EXPECT_EQ(piece->lastDataChunk()->trigger, 4u);
      EXPECT_EQ(tickOf(piece->lastSample()), 3u);
      EXPECT_EQ(piece->timeBase(), 1e-6);
    }
  }
  EXPECT_EQ(node->chunkCount(), 2u);
}

TYPED_TEST(SplitWithoutTimestamps, AnEmptyNodeFailsOnlyWhenAPieceIsDue) {
  auto node = std::make_shared<qvData<TypeParam>>(false);
  std::vector<qvNode::Ptr_t> pieces;
  // No transitions means no pieces, so the missing chunk does not matter. One transition asks for
  // a piece, and only then is the node refused. Timestamped nodes refuse the empty list as well.
  EXPECT_NO_THROW(node->split(pieces, {}, ""));
  QV_EXPECT_THROW_MESSAGE(node->split(pieces, {closes(1)}, ""), QVAPIException, kNoChunk);
  EXPECT_TRUE(pieces.empty());
}

} // namespace
} // namespace testing
} // namespace vextro
