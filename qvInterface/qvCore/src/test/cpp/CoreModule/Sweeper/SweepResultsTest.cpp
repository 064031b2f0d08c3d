// Sweep results: phase columns unwrapped point by point from raw values in
// any write order, points written into waves by grid index with NaN for the
// points not measured, the chunks of loops and sweeps, and the read
// hand-over while running and after the end.

#include "CoreModule/Sweeper/SweepResults.hpp"
#include "CoreModule/Sweeper/SweepPointPlan.hpp"
#include "CoreNode/CoreSweeperWave.hpp"
#include "CoreNode/qvData.hpp"
#include "QVException.hpp"
#include "TestCommon.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <boost/math/constants/constants.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace vextro {
namespace testing {
namespace {

// One full turn. A value that has been unwrapped k times equals its raw value plus k * twoPi.
constexpr double twoPi = boost::math::constants::two_pi<double>();

// --- Phase columns ---

struct UnwrapCase {
  const char* name;
  std::vector<double> raw;
  // Grid indexes in the order they are written. An index left out stands for a point that was not
  // measured, as 1 does in {0, 2}.
  std::vector<size_t> writeOrder;
  /// Multiples of 2π added to each entry; entries never written stay NaN.
  std::vector<int> turns;
};

class PhaseColumnUnwrapTest : public ::testing::TestWithParam<UnwrapCase> {};

// The column is handed to update after every single write, as during a sweep, but checked once at
// the end. So the expected turns describe the final state, and any turns set along the way must
// have been corrected by later updates.
TEST_P(PhaseColumnUnwrapTest, UnwrapsFromRawValuesInGridOrder) {
  const UnwrapCase& c = GetParam();
  // Starting from NaN matters: NaN is what marks an entry as not measured, so a zero here would
  // take part in the unwrapping as a real phase.
  std::vector<double> column(c.raw.size(), nan);
  PhaseColumnUnwrap unwrap;
  unwrap.reset(column.size());
  for (size_t index : c.writeOrder) {
    column[index] = c.raw[index];
    unwrap.update(column, index);
  }
  for (size_t i = 0; i < column.size(); ++i) {
    if (std::isnan(c.raw[i]) || std::find(c.writeOrder.begin(), c.writeOrder.end(), i) == c.writeOrder.end()) {
      EXPECT_TRUE(std::isnan(column[i])) << c.name << " entry " << i;
    } else {
      EXPECT_DOUBLE_EQ(column[i], c.raw[i] + c.turns[i] * twoPi) << c.name << " entry " << i;
    }
  }
}

// The turns follow from the steps between measured neighbours: a step below -π adds a turn, one
// above π takes one off, and the first value is compared with 0. So -3.5 as first value gets one
// turn, and with entry 1 unwritten -3.0 is compared with 0.5, a step of -3.5, which also gives one
// turn.
INSTANTIATE_TEST_SUITE_P(
    Cases, PhaseColumnUnwrapTest,
    ::testing::Values(
        // Two wraps: walking the already unwrapped values again would add
        // only one turn to the last entry.
        UnwrapCase{"two wraps", {3.0, -3.0, -0.1, 3.0, -3.0}, {0, 1, 2, 3, 4}, {0, 1, 1, 1, 2}},
        UnwrapCase{"first value below -pi", {-3.5, -3.4}, {0, 1}, {1, 1}},
        UnwrapCase{"unmeasured points take no part", {0.5, 2.0, -3.0}, {0, 2}, {0, 0, 1}},
        UnwrapCase{"NaN point is skipped", {3.0, nan, -3.0}, {0, 1, 2}, {0, 0, 1}},
        UnwrapCase{"binary order", {3.0, -3.0, -0.1, 3.0, -3.0}, {3, 1, 0, 2, 4}, {0, 1, 1, 1, 2}},
        UnwrapCase{"reverse writes", {0.0, 3.0, -3.0}, {2, 1, 0}, {0, 0, 1}},
        // -3 then 3 are a turn apart until 0 comes between them.
        UnwrapCase{"a point between changes the turns after it", {-3.0, 0.0, 3.0, 2.0}, {0, 2, 3, 1},
                   {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<UnwrapCase>& info) {
      std::string name = info.param.name;
      // gtest accepts just letters, digits and underscores in a parameter name, so blanks and
      // dashes are replaced: "first value below -pi" becomes "first_value_below__pi". Names must
      // stay distinct after this replacement.
      std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
      return name;
    });

/// The column unwrapped in one walk over its measured (not NaN) entries.
std::vector<double> walkedOnce(std::vector<double> column) {
  // The walk starts from 0 rather than from the first value, so a first value beyond ±π is already
  // moved by a turn.
  double previous = 0.0;
  int64_t turns = 0;
  for (double& value : column) {
    if (std::isnan(value)) {
      continue;
    }
    // The step is taken between raw values, which is why previous is stored before value is
    // changed. For 3.0 then -3.0 the step is -6, turns becomes 1 and the entry reads -3.0 + 2π,
    // about 3.283.
    turns += value - previous < -M_PI ? 1 : (value - previous > M_PI ? -1 : 0);
    previous = value;
    value += static_cast<double>(turns) * twoPi;
  }
  return column;
}

TEST(PhaseColumnUnwrap, EveryWriteOrderGivesAtEachPointTheWalkOverTheMeasuredPoints) {
  // A phase that turns by up to 2.5 rad from point to point, so it wraps
  // often and a point written between two others often changes the turns
  // after it; every tenth point is measured as NaN.
  constexpr size_t points = 257;
  // The fixed seed repeats the same phases and the same shuffle on every run, so a failure can be
  // reproduced.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> step(-2.5, 2.5);
  std::vector<double> raw(points);
  double phase = 0.0;
  for (size_t i = 0; i < points; ++i) {
    // A step of at most 2.5 rad stays below π, so neighbouring points never leave the number of
    // turns open. Across a NaN point two steps add up to as much as 5 rad, which is why the
    // expected column comes from walkedOnce and not from phase.
    phase += step(random);
    // std::remainder folds the phase into -π to π, as a measured phase would be. The NaN points
    // are 9, 19, 29 and so on up to 249.
    raw[i] = i % 10 == 9 ? nan : std::remainder(phase, twoPi);
  }
  std::vector<uint64_t> reverse = impl::buildSweepOrder(0, points);
  std::reverse(reverse.begin(), reverse.end());
  std::vector<uint64_t> shuffled = impl::buildSweepOrder(0, points);
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  const std::pair<const char*, std::vector<uint64_t>> orders[] = {{"sequential", impl::buildSweepOrder(0, points)},
                                                                  {"binary", impl::buildSweepOrder(1, points)},
                                                                  {"reverse", reverse},
                                                                  {"shuffled", shuffled}};
  for (const auto& [name, order] : orders) {
    PhaseColumnUnwrap unwrap;
    unwrap.reset(points);
    std::vector<double> column(points, nan);
    // A second column that keeps the raw values. update rewrites column in place, so column can't
    // serve as input for the reference walk; walkedOnce works on its own copy and leaves written
    // as it is.
    std::vector<double> written(points, nan);
    for (size_t k = 0; k < points; ++k) {
      written[order[k]] = column[order[k]] = raw[order[k]];
      unwrap.update(column, order[k]);
      // The reference is computed afresh after every point, so each intermediate state must be
      // right and not just the finished column. A reader may take the results at any of these
      // states.
      const std::vector<double> expected = walkedOnce(written);
      for (size_t i = 0; i < points; ++i) {
        if (std::isnan(expected[i])) {
          ASSERT_TRUE(std::isnan(column[i])) << name << " after " << k + 1 << " points, entry " << i;
        } else {
          // The comparison is exact. It holds if an entry is computed as raw value plus turns * 2π
          // in one step; adding or removing single turns from an already unwrapped value could
          // differ in the last bits.
          ASSERT_EQ(column[i], expected[i]) << name << " after " << k + 1 << " points, entry " << i;
        }
      }
    }
  }
}

// --- Writing points ---

/// A statistics object whose accumulators all hold `count` values of mean
/// `mean` (deviation sum 2, square sum count * mean² + 2).
std::shared_ptr<EventStatisticsBase> statisticsOf(uint32_t valueType, uint64_t count, double mean,
                                                  uint64_t lastTimestamp) {
  std::shared_ptr<EventStatisticsBase> s;
  if (valueType == VT_DEMOD_SAMPLE) {
    s = std::make_shared<EventStatistics<qvDemodSample>>(true, 8, 0, 0, false);
  } else if (valueType == VT_IMPEDANCE_SAMPLE) {
    s = std::make_shared<EventStatistics<CoreImpedanceSample>>(true, 11, 0, 0, false);
  } else {
    s = std::make_shared<EventStatistics<double>>(true, 1);
  }
  for (auto& acc : s->statistics) {
    acc = SignalStatistics{count, mean, 2.0, static_cast<double>(count) * mean * mean + 2.0};
  }
  s->lastTimestamp = lastTimestamp;
  return s;
}

// Every value depends on n, so a point written at a wrong index shows up. Point 2 has set time
// 1200, next time 1250 and grid value 30; point 3 has 1300, 1350 and 40.
SweepPointValues pointValues(size_t n) {
  SweepPointValues v;
  v.setTimestamp = 1000 + 100 * n;
  v.nextTimestamp = 1050 + 100 * n;
  v.grid = 10.0 * static_cast<double>(n + 1);
  v.bandwidth = 5.0;
  v.timeConstant = 0.01;
  v.settling = 0.02;
  v.headerBandwidth = nan;
  return v;
}

// Two of these settings meet again in the flags of the wave: sincFilter gives 2 and phaseUnwrap
// adds 1, so the flags are 2 or 3.
SweepWaveSettings waveSettings(size_t points, bool unwrap = false) {
  SweepWaveSettings s;
  s.pointCount = points;
  s.phaseUnwrap = unwrap;
  s.sincFilter = true;
  s.sweepMode = 3;
  s.bandwidthMode = 2;
  s.timeBase = 1.0 / 60e6;
  return s;
}

using SweeperData = qvData<CoreSweeperWave>;

// The reference points into the chunk held by the tree, so it must not be used after the tree
// drops that chunk. A path missing from the tree makes at() throw.
const CoreSweeperWave& lastWave(const CoreNodeTree& tree, const std::string& path) {
  return SweeperData::sameType(tree.at(path))->lastDataChunk()->samples.at(0);
}

TEST(SweepResultsTest, PointsLandAtTheirGridIndexAndUnmeasuredOnesReadNaN) {
  SweepResults results;
  ChunkNameGenerator names;
  const std::string path = "/dev8/demods/0/sample";
  // A reverse scan writes from the last grid index down; two of four points.
  for (size_t n : {3u, 2u}) {
    results.writePoint(path, VT_DEMOD_SAMPLE, n, *statisticsOf(VT_DEMOD_SAMPLE, 4, 0.5 * n, 7000 + n),
                       pointValues(n), waveSettings(4), names);
  }
  const auto node = SweeperData::sameType(results.history.at(path));
  ASSERT_EQ(node->chunkCount(), 1u);
  EXPECT_TRUE(node->multiChunk());
  EXPECT_DOUBLE_EQ(node->timeBase(), 1.0 / 60e6);
  // The node and the changed time follow the point written last, the created time the one written
  // first. In this reverse scan that is point 2 with 1250 and point 3 with 1350, so the changed
  // time is the smaller one.
  EXPECT_EQ(node->lastTimestamp(), pointValues(2).nextTimestamp);
  const auto& header = node->lastChunkHeader();
  EXPECT_EQ(header->flags, 0x38u);
  EXPECT_EQ(header->createdtimestamp, pointValues(3).nextTimestamp);
  EXPECT_EQ(header->changedtimestamp, pointValues(2).nextTimestamp);
  EXPECT_TRUE(std::isnan(header->bandwidth));

  const CoreSweeperWave& wave = lastWave(results.history, path);
  EXPECT_EQ(wave.sampleformat, SWEEP_RESULT_DEMOD);
  EXPECT_EQ(wave.flags, 2u);
  EXPECT_EQ(wave.sweepmode, 3u);
  EXPECT_EQ(wave.bandwidthmode, 2u);
  // The wave carries the lastTimestamp of the statistics of the newest write, 7000 + 2.
  EXPECT_EQ(wave.timestamp, 7002u);
  for (const char* column : {"x", "xstddev", "xpwr", "phase", "grid", "tc", "settling"}) {
    const auto& values = wave.getVector(column);
    EXPECT_TRUE(std::isnan(values[0]) && std::isnan(values[1])) << column;
    EXPECT_FALSE(std::isnan(values[2]) || std::isnan(values[3])) << column;
  }
  EXPECT_DOUBLE_EQ(wave.getVector("x")[3], 1.5);
  // Four values with a deviation sum of 2 give the sample deviation sqrt(2 / (4 - 1)), so the
  // divisor is count - 1 and not count.
  EXPECT_DOUBLE_EQ(wave.getVector("xstddev")[3], std::sqrt(2.0 / 3.0));
  EXPECT_DOUBLE_EQ(wave.getVector("grid")[2], 30.0);
  EXPECT_EQ(wave.getVector<unsigned long>("nexttimestamp")[3], pointValues(3).nextTimestamp);
  EXPECT_EQ(wave.getVector<unsigned long>("settimestamp")[2], pointValues(2).setTimestamp);
  EXPECT_EQ(wave.getVector<unsigned long>("count")[2], 4u);
  // With four points the last valid index is 3. Index 4 must be refused with an exception and not
  // make the columns grow.
  EXPECT_THROW(results.writePoint(path, VT_DEMOD_SAMPLE, 4, *statisticsOf(VT_DEMOD_SAMPLE, 1, 1.0, 1),
                                  pointValues(3), waveSettings(4), names),
               std::out_of_range);
}

TEST(SweepResultsTest, WaveFormFollowsTheSignalAndItsPhaseColumnIsUnwrapped) {
  struct Case {
    uint32_t valueType;
    SweepResultType_enum format;
    const char* phaseColumn;
  };
  for (const Case& c : {Case{VT_DEMOD_SAMPLE, SWEEP_RESULT_DEMOD, "phase"},
                        Case{VT_IMPEDANCE_SAMPLE, SWEEP_RESULT_IMPEDANCE, "phasez"},
                        Case{VT_DOUBLE_TS, SWEEP_RESULT_VALUE, nullptr}}) {
    SweepResults results;
    ChunkNameGenerator names;
    // The same phases as in the "two wraps" case, here passed as means through writePoint, so the
    // unwrapping is checked as part of writing: entry 1 gains one turn and entry 4 gains two.
    const double phases[] = {3.0, -3.0, -0.1, 3.0, -3.0};
    for (size_t n = 0; n < 5; ++n) {
      results.writePoint("/p", c.valueType, n, *statisticsOf(c.valueType, 2, phases[n], 1), pointValues(n),
                         waveSettings(5, true), names);
    }
    const CoreSweeperWave& wave = lastWave(results.history, "/p");
    EXPECT_EQ(wave.sampleformat, c.format);
    EXPECT_EQ(wave.flags, 3u);
    if (c.phaseColumn == nullptr) {
      // A plain value has no phase column, so its -3.0 stays as written although unwrapping is
      // switched on.
      EXPECT_DOUBLE_EQ(wave.getVector("value")[4], -3.0);
      continue;
    }
    EXPECT_DOUBLE_EQ(wave.getVector(c.phaseColumn)[4], -3.0 + 2 * twoPi) << c.phaseColumn;
    EXPECT_DOUBLE_EQ(wave.getVector(c.phaseColumn)[1], -3.0 + twoPi) << c.phaseColumn;
  }
}

TEST(SweepResultsTest, LoopsAndSweepsAddChunksAndTheHistoryKeepsItsLength) {
  SweepResults results;
  ChunkNameGenerator names;
  auto write = [&](const std::string& path, size_t n) {
    results.writePoint(path, VT_DOUBLE_TS, n, *statisticsOf(VT_DOUBLE_TS, 1, 1.0, 1), pointValues(n),
                       waveSettings(2), names);
  };
  write("/a", 0);
  results.finishLoop();
  // Finishing the loop adds the lowest bit to the 0x38 that a chunk carries while it is being
  // written.
  EXPECT_EQ(results.history.at("/a")->lastChunkHeader()->flags, 0x39u);
  results.startLoop();
  results.startLoop();
  // A signal first written in the third loop gets as many chunks as the first node.
  write("/b", 1);
  EXPECT_EQ(results.history.at("/b")->chunkCount(), 3u);
  // Point 1 went into the newest of the three chunks, and point 0 of the same wave was never
  // measured.
  EXPECT_TRUE(std::isnan(lastWave(results.history, "/b").getVector("value")[0]));

  // The newest chunk of "/a" holds no point: a new sweep reuses it.
  results.startSweep(100);
  EXPECT_EQ(results.history.at("/a")->chunkCount(), 3u);
  write("/a", 0);
  results.startSweep(100);
  // Now the newest chunk does hold a point, so a new sweep has to add one instead of reusing it: 3
  // becomes 4. The next call passes a length of 2 and cuts the nodes down to two chunks.
  EXPECT_EQ(results.history.at("/a")->chunkCount(), 4u);
  results.startSweep(2);
  EXPECT_EQ(results.history.at("/a")->chunkCount(), 2u);
  EXPECT_EQ(results.history.at("/b")->chunkCount(), 2u);
  results.clearHistoryChunks(0);
  // Clearing to zero chunks empties the node but leaves it in the history under its path;
  // otherwise at() would throw here.
  EXPECT_TRUE(results.history.at("/a")->empty());
}

// --- Hand-over ---

struct HandOverFixture : ::testing::Test {
  boost::mutex mutex;
  boost::condition_variable_any condition;
  bool requested = false;
  bool done = false;
  std::atomic<bool> threadExited{false};
  SweepResults results;
  ChunkNameGenerator names;

  // A mutex and an atomic can't be copied, so every SweepTransfer built here refers to those of
  // the fixture. That is what lets two threads call this separately and still meet on the same
  // lock.
  SweepTransfer transfer() { return SweepTransfer{mutex, condition, requested, done, threadExited}; }
  // Point n gets the value n + 1, so point 0 reads 1.0 and point 1 reads 2.0.
  void write(size_t n) {
    results.writePoint("/p", VT_DOUBLE_TS, n, *statisticsOf(VT_DOUBLE_TS, 1, 1.0 + n, 1), pointValues(n),
                       waveSettings(3), names);
  }
  /// Serves hand-overs like the run loop until `stop`, writing point 1 after the first.
  void runLoop(std::atomic<bool>& stop, std::atomic<int>& handOvers) {
    while (!stop) {
      // Counted by the hand-over itself: a request that arrives between a
      // look at `requested` and the hand-over is served all the same.
      bool served = false;
      results.handOver(transfer(), false, [&](const CoreNodeTree&) { served = true; });
      // The point is written on the loop's own thread, after one hand-over and before the next. A
      // request made once handOvers is 1 is therefore served with point 1 already in place.
      if (served && ++handOvers == 1) {
        write(1);
      }
      std::this_thread::yield();
    }
  }
};

TEST_F(HandOverFixture, ReadsWhileRunningGetTheWholeHistoryAndTheSweepWritesOnIntoCopies) {
  write(0);
  std::atomic<bool> stop{false};
  std::atomic<int> handOvers{0};
  std::thread loop([&] { runLoop(stop, handOvers); });
  CoreNodeTree first;
  results.readRunning(first, transfer());
  // Waits until the loop has counted the first hand-over, so that the second read is served by a
  // later one, which comes after write(1).
  while (handOvers < 1) {
    std::this_thread::yield();
  }
  CoreNodeTree second;
  results.readRunning(second, transfer());
  stop = true;
  // The history belongs to the loop thread while that runs, so it is joined before the checks
  // below look into results.
  loop.join();

  EXPECT_DOUBLE_EQ(lastWave(first, "/p").getVector("value")[0], 1.0);
  // Point 1 was written after this tree was handed over and must not appear in it, which it would
  // if the loop went on writing into the node the reader holds.
  EXPECT_TRUE(std::isnan(lastWave(first, "/p").getVector("value")[1]));
  EXPECT_DOUBLE_EQ(lastWave(second, "/p").getVector("value")[1], 2.0);
  // The history is the loop's own copy: not shared with either reader.
  EXPECT_NE(results.history.at("/p"), second.at("/p"));
  EXPECT_DOUBLE_EQ(lastWave(results.history, "/p").getVector("value")[1], 2.0);
  EXPECT_FALSE(requested || done);
}

// The tree starts with a stale entry to show that its content is replaced and not merged. The
// second call finds nothing left and so leaves the tree empty rather than returning the same sweep
// again.
TEST_F(HandOverFixture, FinishedSweepIsTakenOnce) {
  write(0);
  CoreNodeTree tree{{"/stale", nullptr}};
  results.takeFinished(tree);
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree.count("/p"), 1u);
  results.takeFinished(tree);
  EXPECT_TRUE(tree.empty());
}

TEST_F(HandOverFixture, RunLoopLeavesTheHistoryAloneWhenTheReaderGaveUp) {
  write(0);
  bool called = false;
  // requested is still false, as after a reader that withdrew. The callback must not run and
  // nothing may move into readBuffer, or the points would be lost to the next read.
  results.handOver(transfer(), true, [&](const CoreNodeTree&) { called = true; });
  EXPECT_FALSE(called);
  EXPECT_EQ(results.history.count("/p"), 1u);
  EXPECT_TRUE(results.readBuffer.empty());
}

TEST_F(HandOverFixture, EndedThreadIsNotWaitedFor) {
  write(0);
  // With the thread marked as ended nobody would serve a request. readRunning has to return with
  // an empty tree and take back its request instead of waiting until it times out.
  threadExited = true;
  CoreNodeTree tree;
  results.readRunning(tree, transfer());
  EXPECT_TRUE(tree.empty());
  EXPECT_FALSE(requested);
}

TEST_F(HandOverFixture, UnservedReadTimesOutAndLeavesEverythingAsBefore) {
  write(0);
  // A real node instead of a null pointer, so that the check after the timeout can tell that the
  // very same node is back in the tree.
  const qvNode::Ptr_t mine = results.history.at("/p")->createEmpty();
  CoreNodeTree tree{{"/mine", mine}};
  // No run loop exists in this test, so the call blocks for the full timeout before it throws.
  EXPECT_EQ(thrownMessage([&] { results.readRunning(tree, transfer()); }), "Timeout during read.");
  EXPECT_EQ(tree.at("/mine"), mine);
  EXPECT_TRUE(results.readBuffer.empty());
  EXPECT_FALSE(requested);
  // A late run loop step now finds no request.
  results.handOver(transfer(), true, [](const CoreNodeTree&) {});
  EXPECT_EQ(results.history.count("/p"), 1u);
}

} // namespace
} // namespace testing
} // namespace vextro
