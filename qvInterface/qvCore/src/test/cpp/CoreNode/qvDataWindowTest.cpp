// Cutting time windows out of a buffer node: a new chunk per window, or the
// newest chunk continued, optionally widened by one neighbour per edge.

#include "NodeTestSupport.hpp"
#include "TimedSamples.hpp"

#include "QVException.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using Ticks = std::vector<tickType>;

// Fills source nodes with known timestamps, cuts windows out of them and compares the timestamps
// that arrive in the result. The table of cases runs for a list of stamped element types, while
// random data for one type is compared with a separate lower_bound calculation. Windows include
// their start and exclude their end; widening adds at most one sample per edge within a source
// chunk. The later tests cover the counter wrap, the choice between continuing a chunk and
// starting one, and sources that are left alone or refused.
struct WindowCase {
  const char* name;
  std::vector<Ticks> source;
  tickType start;
  tickType end;
  bool widen;
  Ticks expected;
};

// Widening needs an edge that falls inside a chunk. In the last row, window 25..45, the first
// chunk gives 30 and its neighbour 20 but nothing after 30; the second gives 40 and its neighbour
// 50 but nothing before 40. In the 50..60 row the start lies past the last sample, so even
// widening adds nothing.
const WindowCase kWindowCases[] = {
    {"inner", {{10, 20, 30, 40}}, 15, 35, false, {20, 30}},
    {"inner widened", {{10, 20, 30, 40}}, 15, 35, true, {10, 20, 30, 40}},
    {"end exclusive", {{10, 20, 30, 40}}, 10, 40, false, {10, 20, 30}},
    {"first sample has no neighbour", {{10, 20, 30, 40}}, 10, 40, true, {10, 20, 30, 40}},
    {"after the samples", {{10, 20, 30, 40}}, 50, 60, false, {}},
    {"after the samples widened", {{10, 20, 30, 40}}, 50, 60, true, {}},
    {"before the samples widened", {{10, 20, 30, 40}}, 0, 5, true, {}},
    {"empty window", {{10, 20, 30, 40}}, 25, 25, false, {}},
    {"empty window widened", {{10, 20, 30, 40}}, 25, 25, true, {20, 30}},
    {"neighbours only from the same chunk", {{10, 20, 30}, {40, 50, 60}}, 25, 45, true, {20, 30, 40, 50}},
};

template <class T> void expectWindowCases() {
  for (const auto& c : kWindowCases) {
    SCOPED_TRACE(c.name);
    const auto source = [&] {
      auto node = std::make_shared<qvData<T>>(true);
      for (const auto& ticks : c.source) {
        // grow(1) appends a chunk and the samples go into the newest one, so the source keeps the
        // chunk order of the table.
        node->grow(1);
        for (tickType tick : ticks) {
          node->lastDataChunk()->samples.push_back(sampleAt<T>(tick));
        }
      }
      return node;
    }();
    auto result = std::make_shared<qvData<T>>(true);
    EXPECT_TRUE(result->createDataChunk(source.get(), c.start, c.end, 777, c.widen));
    // The result has one chunk even when the samples come from two source chunks or when the
    // window selects none.
    ASSERT_EQ(result->chunkCount(), 1u);
    EXPECT_EQ(ticksOf(result->lastDataChunk()->samples), c.expected);
  }
}

template <class T> class Window : public ::testing::Test {};
using StampedElementTypes =
    ::testing::Types<CoreString, CoreInteger, qvDemodSample, qvAuxInSample, qvDioSample, CoreDouble, CoreComplex,
                     qvPwaWave, qvScopeWave, qvTreeChanged, CoreSweeperWave, CoreSpectrumWave, CoreAdvisorWave,
                     CoreAsyncReply, CoreVectorData, CoreImpedanceSample, CoreCounterSample, CoreTriggerSample>;
TYPED_TEST_SUITE(Window, StampedElementTypes, ElementNames);

TYPED_TEST(Window, CutsTheTableOfWindows) { expectWindowCases<TypeParam>(); }

TYPED_TEST(Window, ANewChunkCarriesOnlyTheTrigger) {
  auto source = nodeWithChunks<TypeParam>({{10, 20}});
  // These three settings on the source chunk differ from the defaults expected below, so copying
  // them along would show.
  source->chunks().front()->fill_holes = true;
  source->chunks().front()->last_timestamp = 20;
  source->chunks().front()->header->name = "buffer";
  // The result starts with a chunk of its own, so a count of 2 shows that the window was added and
  // not merged into it.
  auto result = nodeWithChunks<TypeParam>({{1}});
  EXPECT_TRUE(result->createDataChunk(source.get(), 0, 100, 15, false));
  ASSERT_EQ(result->chunkCount(), 2u);
  const auto& chunk = *result->lastDataChunk();
  // The trigger is the fourth argument of the call, not something read from the source chunk.
  EXPECT_EQ(chunk.trigger, 15u);
  EXPECT_EQ(chunk.last_timestamp, 0u);
  EXPECT_FALSE(chunk.fill_holes);
  EXPECT_TRUE(chunk.header->name.empty());
  EXPECT_EQ(chunk.samples.size(), 2u);
}

// The window that std::lower_bound finds in plain sorted timestamps.
Ticks oracleWindow(const std::vector<Ticks>& chunks, tickType start, tickType end, bool widen) {
  Ticks out;
  for (const auto& ticks : chunks) {
    auto lo = std::lower_bound(ticks.begin(), ticks.end(), start);
    // Searching from lo onwards keeps hi from falling before lo. With 10, 20, 30, 40 and the
    // reversed window 30..10, both stand at 30 and the range is empty.
    auto hi = std::lower_bound(lo, ticks.end(), end);
    // No step back when nothing precedes lo, or when the whole chunk lies before the window.
    if (widen && lo != ticks.begin() && lo != ticks.end()) {
      --lo;
    }
    // hi is exclusive, so moving it on by one takes in the sample it pointed at. For the empty
    // window 25..25 on 10, 20, 30, 40, lo moves back to 20 and hi on to 40, giving 20 and 30.
    if (widen && hi != ticks.begin() && hi != ticks.end()) {
      ++hi;
    }
    out.insert(out.end(), lo, hi);
  }
  return out;
}

TEST(WindowOracle, RandomSortedTimestampsAgreeWithLowerBound) {
  // The fixed seed makes a failing round repeatable with the same standard library.
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<tickType> tick(0, 5000);
  // Size 0 brings in empty chunks, and independently drawn times can repeat within a chunk, so
  // both cases are met.
  std::uniform_int_distribution<size_t> size(0, 40);
  std::uniform_int_distribution<size_t> chunkCount(1, 4);
  for (int round = 0; round < 500; ++round) {
    std::vector<Ticks> chunks(chunkCount(random));
    auto source = std::make_shared<qvData<CoreDouble>>(true);
    for (auto& ticks : chunks) {
      ticks.resize(size(random));
      std::generate(ticks.begin(), ticks.end(), [&] { return tick(random); });
      // Times are sorted within a chunk, as lower_bound needs, but chunks may overlap one another
      // in time.
      std::sort(ticks.begin(), ticks.end());
      source->grow(1);
      for (tickType t : ticks) {
        source->lastDataChunk()->samples.push_back({t, 0.0});
      }
    }
    tickType start = tick(random);
    tickType end = tick(random);
    // Only every third round puts a reversed window in order; the other rounds keep it, so start
    // after end is compared too.
    if (round % 3 == 0 && end < start) {
      std::swap(start, end);
    }
    for (bool widen : {false, true}) {
      auto result = std::make_shared<qvData<CoreDouble>>(true);
      result->createDataChunk(source.get(), start, end, 0, widen);
      ASSERT_EQ(ticksOf(result->lastDataChunk()->samples), oracleWindow(chunks, start, end, widen))
          << "round " << round << " window " << start << ".." << end << " widen " << widen;
    }
  }
}

TEST(WindowOrder, TimestampsCompareAcrossTheCounterWrap) {
  // The samples are 10 ticks apart across the wrap: nearWrap + 20 is 4 and nearWrap + 30 is 14.
  // The window runs from nearWrap + 5 to 10, which is nearWrap + 26, and so holds the second and
  // third sample. By plain value its end would lie before its start.
  const tickType nearWrap = ~tickType(0) - 15;
  auto source = std::make_shared<qvData<CoreDouble>>(true);
  source->grow(1);
  source->lastDataChunk()->samples = {{nearWrap, 0.0}, {nearWrap + 10, 0.0}, {4, 0.0}, {14, 0.0}};
  auto result = std::make_shared<qvData<CoreDouble>>(true);
  result->createDataChunk(source.get(), nearWrap + 5, 10, 0, false);
  EXPECT_EQ(ticksOf(result->lastDataChunk()->samples), (Ticks{nearWrap + 10, 4}));
}

// One call of appendToDataChunk(): newChunk is both the expected return value and the choice made,
// and newest lists the times then found in the last chunk.
struct AppendCase {
  const char* name;
  tickType start;
  tickType end;
  bool widen;
  bool newChunk;
  Ticks newest;
};

TEST(AppendToDataChunk, ContinuesAfterTheNewestSampleOrStartsAChunk) {
  // The result's newest sample is at 20. A start of 15 or 20 continues the chunk with 30 and 40
  // and does not repeat 20, while a start of 21 would leave a gap and opens a new chunk.
  const AppendCase cases[] = {
      {"continues", 15, 45, false, false, {10, 20, 30, 40}},
      {"continues widened", 15, 45, true, false, {10, 20, 30, 40, 50}},
      {"start at the newest sample continues", 20, 45, false, false, {10, 20, 30, 40}},
      {"start after the newest sample", 21, 45, false, true, {30, 40}},
      {"end at the source's end is not widened past it", 15, 60, true, false, {10, 20, 30, 40, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = nodeWithChunks<CoreDouble>({{10, 20, 30, 40, 50}});
    auto result = nodeWithChunks<CoreDouble>({{10, 20}});
    result->lastDataChunk()->trigger = 5;
    result->lastDataChunk()->last_timestamp = 20;
    EXPECT_EQ(result->appendToDataChunk(source.get(), c.start, c.end, 99, c.widen), c.newChunk);
    EXPECT_EQ(result->chunkCount(), c.newChunk ? 2u : 1u);
    EXPECT_EQ(ticksOf(result->lastDataChunk()->samples), c.newest);
    EXPECT_EQ(result->lastDataChunk()->trigger, c.newChunk ? 99u : 5u);
    if (!c.newChunk) {
      // Continuing a chunk adds samples up to 40 or 50 but leaves its last_timestamp at 20.
      EXPECT_EQ(result->lastDataChunk()->last_timestamp, 20u);
    }
  }
}

TEST(AppendToDataChunk, WithoutSamplesToContinueAChunkIsStarted) {
  auto source = nodeWithChunks<CoreDouble>({{10, 20}});
  auto none = std::make_shared<qvData<CoreDouble>>(true);
  EXPECT_TRUE(none->appendToDataChunk(source.get(), 0, 100, 1, false));
  EXPECT_EQ(none->chunkCount(), 1u);

  // The newest chunk exists but has no last sample to compare the start with, so a second chunk is
  // added.
  auto emptyNewest = nodeWithChunks<CoreDouble>({{}});
  const auto kept = emptyNewest->lastDataChunk();
  EXPECT_TRUE(emptyNewest->appendToDataChunk(source.get(), 0, 100, 1, false));
  ASSERT_EQ(emptyNewest->chunkCount(), 2u);
  // The empty chunk stays in front as the same object; it is neither filled nor replaced.
  EXPECT_EQ(emptyNewest->chunks().front(), kept);
  EXPECT_EQ(ticksOf(emptyNewest->lastDataChunk()->samples), (Ticks{10, 20}));
}

TEST(WindowSource, ElementsWithoutTimestampAreLeftAlone) {
  auto strings = std::make_shared<qvData<std::string>>(false);
  strings->resize(1);
  auto stringSource = nodeWithChunks<std::string>({{1, 2}});
  // Elements without a timestamp cannot be placed in a window. The call answers false without
  // throwing, and the existing chunk stays empty.
  EXPECT_FALSE(strings->createDataChunk(stringSource.get(), 0, 10, 0, true));
  EXPECT_FALSE(strings->appendToDataChunk(stringSource.get(), 0, 10, 0, true));
  EXPECT_EQ(strings->chunkCount(), 1u);
  EXPECT_TRUE(strings->allChunksEmpty());

  auto numbers = std::make_shared<qvData<unsigned long>>(false);
  auto numberSource = nodeWithChunks<unsigned long>({{1, 2}});
  EXPECT_FALSE(numbers->createDataChunk(numberSource.get(), 0, 10, 0, true));
  EXPECT_FALSE(numbers->appendToDataChunk(numberSource.get(), 0, 10, 0, true));
  EXPECT_TRUE(numbers->empty());
}

TEST(WindowSource, AnUnfitSourceIsRefusedBeforeAChunkIsAdded) {
  auto result = nodeWithChunks<CoreDouble>({{10}});
  auto integers = nodeWithChunks<CoreInteger>({{10, 20}});
  // The three refused sources are a null pointer, a node of another element type and the result
  // node itself.
  const qvNode* sources[] = {nullptr, integers.get(), result.get()};
  for (const qvNode* source : sources) {
    EXPECT_THROW(result->createDataChunk(source, 0, 100, 0, false), QVAPIException);
    EXPECT_THROW(result->appendToDataChunk(source, 0, 100, 0, false), QVAPIException);
    // Checked after both calls for each source: a refusal must leave no empty chunk behind and
    // must not touch the sample.
    EXPECT_EQ(result->chunkCount(), 1u);
    EXPECT_EQ(ticksOf(result->lastDataChunk()->samples), (Ticks{10}));
  }
}

} // namespace
} // namespace testing
} // namespace vextro
