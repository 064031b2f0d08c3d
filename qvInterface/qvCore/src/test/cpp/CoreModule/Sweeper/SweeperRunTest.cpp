// Sweeps against the simulator, whose demodulator answers the swept
// oscillator with a Lorentzian and logs every sample it streams: each
// point's statistics against numpy-style sums over the logged samples after
// the point's settle end, loops and their chunks, reads while running and
// after the end, a held-back echo, the binary scan order, fast and slow grid
// writes, signals that never complete a point or stop delivering, the change
// stamp at the finish, endless sweeps.

#include "../../CoreServer/SimulatedCoreServer.hpp"

#include "ChildExceptionSlot.hpp"
#include "CoreModule/Sweeper/SweeperModule.hpp"
#include "CoreNode/CoreSweeperWave.hpp"
#include "CoreNode/qvData.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"
#include "TempDir.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <set>
#include <thread>

namespace vextro {
namespace testing {
namespace {

using namespace std::chrono_literals;

// Runs whole sweeps through the server facade, and once directly on the module, then compares what
// a read hands back with what the simulator logged or received. The usual order is configure(),
// then settings that override it, then runToEnd() or modExecute(), then read(). configure()
// subscribes the demodulator at demodPath, whose answer depends on the oscillator at oscPath. The
// tree from a read must be kept, because a finished sweep is handed out once and waveOf() returns
// a reference into it. Tests that stay in the running phase end with modFinish().
const std::string demodPath = "/dev3/demods/0/sample";
const std::string oscPath = "/dev3/oscs/0/freq";

// Polls every 5 ms, so a condition that reads from the module does so many times before it holds.
// The condition is tested before the deadline is, which means it runs at least once. Running out
// of time gives false, and an exception thrown by the condition passes straight through.
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

/// A fast sweep of `points` points over 950 ... 1050 Hz: fixed bandwidth,
/// 10 samples per point (rate 1000, averaging time 0.01 s).
template <class Set> void sweepSettings(Set&& set, int64_t points) {
  set("device", std::string("dev3"));
  set("gridnode", std::string("oscs/0/freq"));
  set("start", 950.0);
  set("stop", 1050.0);
  set("samplecount", points);
  set("bandwidthcontrol", int64_t{1});
  set("bandwidth", 1000.0);
  set("averaging/sample", int64_t{1});
  set("averaging/time", 0.01);
  set("averaging/tc", 0.0);
  set("settling/time", 0.0);
}

struct Sweep : SimulatedCoreServer {
  Sweep() {
    // A device of a known family: the point plan needs its time constants.
    simulator.call("add_device", {{"serial", "dev3"}, {"devtype", "PellasLI"}});
    // The peak at 1000 Hz lies in the middle of the 950 ... 1050 Hz sweep, so the points differ
    // from one another.
    simulator.call("swept_response",
                   {{"path", demodPath}, {"osc", oscPath}, {"center", 1000.0}, {"width", 40.0}, {"noise", 0.05}});
    // Logging starts before any sweep can run, so the log reaches back to the first point's
    // samples.
    simulator.call("stream_log_start", {{"path", demodPath}});
    handle = server.sweep();
  }

  // Subscribes demodPath as well. A test that needs other settings sets them after this call and
  // before the execute, since this call would overwrite those it shares.
  void configure(int64_t points) {
    sweepSettings([&](const std::string& path, const auto& value) { server.set(handle, path, value); }, points);
    server.modSubscribe(handle, demodPath);
  }

  bool finished() {
    bool done = false;
    server.modFinished(handle, done);
    return done;
  }
  // ASSERT_TRUE leaves only this function, which must return void for it; the calling test carries
  // on after a timeout.
  void runToEnd() {
    server.modExecute(handle);
    ASSERT_TRUE(waitFor([&] { return finished(); }));
  }
  // Each call fills a fresh tree, so data the module hands out once is found only in the tree of
  // that call.
  CoreNodeTree read() {
    CoreNodeTree tree;
    server.modRead(handle, tree);
    return tree;
  }
  /// Whether the simulator's fault rule `id` has fired.
  bool ruleApplied(int id) {
    // Asks the simulator anew on each call, which lets waitFor() poll it. A rule that is not
    // listed counts as not fired.
    for (const auto& rule : simulator.call("faults")) {
      if (rule["id"] == id) {
        return rule["applied"].get<int>() > 0;
      }
    }
    return false;
  }

  CoreServer::handle_t handle = 0;
};

// Null when the tree has no entry for the path; the tests poll on this to learn when the first
// data of a signal has arrived.
std::shared_ptr<qvData<CoreSweeperWave>> sweeperNode(const CoreNodeTree& tree, const std::string& path) {
  const auto it = tree.find(path);
  return it == tree.end() ? nullptr : qvData<CoreSweeperWave>::sameType(it->second);
}

// Needs a tree that holds demodPath and a chunk index below its chunkCount(). The wave belongs to
// the node in the tree, so the tree has to outlive the returned reference.
const CoreSweeperWave& waveOf(const CoreNodeTree& tree, size_t chunk = 0) {
  const auto node = sweeperNode(tree, demodPath);
  EXPECT_TRUE(node);
  auto it = node->chunks().begin();
  std::advance(it, chunk);
  return (*it)->samples.at(0);
}

TEST(SweeperRun, EmptyDeviceIsRefusedBeforeAnyWrite) {
  Sweep s;
  s.server.modSubscribe(s.handle, demodPath);
  s.server.set(s.handle, "device", std::string(""));
  EXPECT_EQ(thrownMessage([&] { s.server.modExecute(s.handle); }),
            "Device has not been set. The parameter 'device' must be set to a device ID in order for the sweeper "
            "module to work.");
  // The newest session is the module's own.
  for (const auto& block : s.simulator.received()) {
    // Converting a type that is not a number would throw, so such a block becomes -1, which
    // matches none of the refused types.
    const int type = block["type"].is_number() ? block["type"].get<int>() : -1;
    EXPECT_TRUE(type != 7 && type != 8 && type != 9 && type != 19 && type != 20 && type != 21)
        << "a write reached the server: " << block.dump();
  }
}

TEST(SweeperRun, PointStatisticsAreThoseOfTheLoggedSamplesAfterEachSettleEnd) {
  Sweep s;
  s.configure(5);
  s.runToEnd();
  const CoreNodeTree tree = s.read();
  const CoreSweeperWave& wave = waveOf(tree);
  // Fetched after the sweep has ended, so the samples of the last point are in it too.
  const nlohmann::json log = s.simulator.call("stream_log", {{"path", demodPath}});
  const std::vector<uint64_t> ts = log["timestamp"];
  const std::vector<double> xs = log["x"];
  const std::vector<double> fs = log["frequency"];
  const auto& settled = wave.getVector<unsigned long>("nexttimestamp");
  for (size_t n = 0; n < 5; ++n) {
    EXPECT_EQ(wave.getVector<unsigned long>("count")[n], 10u) << n;
    // upper_bound picks the first sample strictly later than the settle end. With samples at 100,
    // 200 and 300 and a settle end of 200 it gives index 2, the sample at 300.
    const size_t first = static_cast<size_t>(std::upper_bound(ts.begin(), ts.end(), settled[n]) - ts.begin());
    // Guards the slice below: ten logged samples must follow the settle end.
    ASSERT_LE(first + 10, xs.size());
    const std::vector<double> x(xs.begin() + first, xs.begin() + first + 10);
    const double mean = std::accumulate(x.begin(), x.end(), 0.0) / 10.0;
    double deviations = 0.0, squares = 0.0;
    for (double v : x) {
      // The standard deviation is that of a sample, divided by 10 - 1 = 9 further down, while the
      // power is a plain mean over 10.
      deviations += (v - mean) * (v - mean);
      squares += v * v;
    }
    // The tolerances scale with the expected value, leaving room for rounding in a different order
    // of summation but not for one sample more or less.
    EXPECT_NEAR(wave.getVector("x")[n], mean, 1e-12 * std::abs(mean)) << n;
    EXPECT_NEAR(wave.getVector("xstddev")[n], std::sqrt(deviations / 9.0), 1e-12 * std::sqrt(deviations / 9.0))
        << n;
    EXPECT_NEAR(wave.getVector("xpwr")[n], squares / 10.0, 1e-12 * squares / 10.0) << n;
    // Every averaged sample ran at the point's frequency.
    for (size_t i = first; i < first + 10; ++i) {
      EXPECT_EQ(fs[i], wave.getVector("grid")[n]) << n;
    }
    // Five points over 100 Hz are 100 / 4 = 25 Hz apart: 950, 975, 1000, 1025, 1050.
    EXPECT_DOUBLE_EQ(wave.getVector("grid")[n], 950.0 + 25.0 * static_cast<double>(n));
  }
}

TEST(SweeperRun, LoopsGiveOneFinishedChunkEachAndAFinishedSweepIsReadOnce) {
  Sweep s;
  s.configure(3);
  s.server.set(s.handle, "loopcount", int64_t{3});
  s.runToEnd();
  double progress = 0.0;
  s.server.modProgress(s.handle, progress);
  EXPECT_EQ(progress, 1.0);
  const CoreNodeTree tree = s.read();
  const auto node = sweeperNode(tree, demodPath);
  ASSERT_TRUE(node);
  ASSERT_EQ(node->chunkCount(), 3u);
  for (size_t chunk = 0; chunk < 3; ++chunk) {
    // Bit 0 of the chunk flags is the finished mark, expected on each loop and not just on the
    // last.
    EXPECT_EQ(node->chunkHeader(chunk)->flags & 1u, 1u) << chunk;
    for (double x : waveOf(tree, chunk).getVector("x")) {
      EXPECT_FALSE(std::isnan(x)) << chunk;
    }
  }
  // The read above took the finished sweep, so this one finds no node for the signal.
  EXPECT_FALSE(sweeperNode(s.read(), demodPath));
}

TEST(SweeperRun, ReadsWhileRunningSucceedAndAHeldBackEchoTimesOneOut) {
  Sweep s;
  // 400 points of 10 samples at rate 1000 average for at least 4 s, which keeps the sweep running
  // during the reads below.
  s.configure(400);
  // The demodulator on oscillator 1 leaves the sweep in slow mode: every
  // point waits for an echo of the device.
  s.simulator.setNode("/dev3/demods/0/oscselect", 1);
  s.server.modExecute(s.handle);
  ASSERT_TRUE(waitFor([&] { return sweeperNode(s.read(), demodPath) != nullptr; }));
  // Two reads in a row both carry the wave: while the sweep runs, reading does not use it up as it
  // does after the end.
  const CoreNodeTree first = s.read();
  const CoreNodeTree second = s.read();
  EXPECT_TRUE(sweeperNode(first, demodPath));
  EXPECT_TRUE(sweeperNode(second, demodPath));

  const int rule = s.simulator.inject("delay", {{"msg_type", 26}, {"delay", 10.0}});
  // A read served before the loop asks for that echo would not time out.
  ASSERT_TRUE(waitFor([&] { return s.ruleApplied(rule); }));
  EXPECT_EQ(thrownMessage([&] { s.read(); }), "Timeout during read.");
  // The timeout concerns one read only. The next one succeeds and still has the value of the first
  // point.
  const CoreNodeTree after = s.read();
  const auto node = sweeperNode(after, demodPath);
  ASSERT_TRUE(node);
  const auto& x = waveOf(after).getVector("x");
  EXPECT_FALSE(std::isnan(x[0]));
  s.server.modFinish(s.handle);
}

TEST(SweeperRun, BinaryScanSettlesPointsCoarseToFine) {
  Sweep s;
  s.configure(5);
  s.server.set(s.handle, "scan", int64_t{1});
  s.runToEnd();
  const CoreNodeTree tree = s.read();
  const auto& settled = waveOf(tree).getVector<unsigned long>("nexttimestamp");
  std::vector<size_t> order(5);
  std::iota(order.begin(), order.end(), 0);
  // Sorting the point indices by settle end turns them into the order of visits: 1025, 975, 950,
  // 1000 and 1050 Hz for the indices 3, 1, 0, 2, 4.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return settled[a] < settled[b]; });
  EXPECT_EQ(order, (std::vector<size_t>{3, 1, 0, 2, 4}));
}

TEST(SweeperRun, GridWritesWaitForTheDevicesOnlyWhenTheDemodulatorDoesNotFollowTheOscillator) {
  for (const bool follows : {true, false}) {
    Sweep s;
    // Created anew in each pass and before the sweep starts, so the warning is caught and that of
    // one pass cannot count for the other.
    LogCapture log(logging::warning);
    s.configure(3);
    if (!follows) {
      s.simulator.setNode("/dev3/demods/0/oscselect", 1);
    }
    s.runToEnd();
    // The module's session: grid writes, and the echoes (synchronisations)
    // that follow them in slow mode.
    size_t gridWrites = 0, echoesAfterGridWrites = 0;
    for (const auto& block : s.simulator.received()) {
      if (block["type"] == 8 && block["path"] == oscPath) {
        ++gridWrites;
      } else if (block["type"] == 26 && gridWrites > 0) {
        ++echoesAfterGridWrites;
      }
    }
    EXPECT_EQ(gridWrites, 3u) << follows;
    EXPECT_EQ(echoesAfterGridWrites, follows ? 0u : 3u);
    EXPECT_EQ(log.contains("Sweeper will run in slower synchronous set mode. "
                           "Enable controlled demodulators to get fast mode."),
              !follows);
  }
}

TEST(SweeperRun, SignalsThatNeverCompleteAPointDoNotHoldTheSweep) {
  Sweep s;
  s.configure(3);
  s.server.modSubscribe(s.handle, "/dev3/dios/0/input");
  // The time limit in runToEnd() is the real check here: a sweep that waited for the added signal
  // would run into it.
  s.runToEnd();
  const CoreNodeTree tree = s.read();
  for (double x : waveOf(tree).getVector("x")) {
    EXPECT_FALSE(std::isnan(x));
  }
}

TEST(SweeperRun, ADemodulatorThatNeverShowsTheFrequencyDoesNotHangTheSweep) {
  Sweep s;
  LogCapture log(logging::warning);
  s.configure(2);
  // Demodulator 1 follows the swept oscillator but streams a fixed frequency.
  s.server.modUnsubscribe(s.handle, demodPath);
  const std::string stuck = "/dev3/demods/1/sample";
  s.server.modSubscribe(s.handle, stuck);
  s.server.modExecute(s.handle);
  // Both points have to wait out a frequency that never appears, hence a longer limit than the
  // default 60 s.
  ASSERT_TRUE(waitFor([&] { return s.finished(); }, 120s));
  const auto messages = log.messages();
  // One warning for each of the two points.
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.find("did not show the frequency") != std::string::npos; }),
            2);
  const auto node = sweeperNode(s.read(), stuck);
  ASSERT_TRUE(node);
  for (double x : node->lastDataChunk()->samples.at(0).getVector("x")) {
    EXPECT_FALSE(std::isnan(x));
  }
}

TEST(SweeperRun, ASignalThatStopsDeliveringHasItsPointWrittenWithWhatItHas) {
  Sweep s;
  LogCapture log(logging::warning);
  // 200 points average for at least 2 s, so the sweep is still under way when the stream is
  // stopped.
  s.configure(200);
  const std::string stopping = "/dev3/demods/1/sample";
  s.server.modSubscribe(s.handle, stopping);
  s.server.modExecute(s.handle);
  ASSERT_TRUE(waitFor([&] { return sweeperNode(s.read(), stopping) != nullptr; }));
  // The point it has not completed waits out its allowance (10 s plus ten
  // times its short averaging time), then goes on.
  s.simulator.call("stream_stop", {{"path", stopping}});
  ASSERT_TRUE(waitFor([&] { return log.contains(stopping + " did not complete the point at "); }));
  // Both signals are taken from this one tree, so their points can be compared index by index.
  const CoreNodeTree tree = s.read();
  s.server.modFinish(s.handle);
  const auto stoppedNode = sweeperNode(tree, stopping);
  ASSERT_TRUE(stoppedNode);
  const CoreSweeperWave& stalled = stoppedNode->lastDataChunk()->samples.at(0);
  const auto& complete = waveOf(tree);
  const auto& counts = stalled.getVector<unsigned long>("count");
  size_t shortPoints = 0;
  for (size_t n = 0; n < counts.size(); ++n) {
    // A grid value of NaN marks a point the sweep has not written yet, and its count says nothing.
    // Only written points with fewer than 10 samples are short.
    if (!std::isnan(stalled.getVector("grid")[n]) && counts[n] < 10) {
      ++shortPoints;
      EXPECT_EQ(complete.getVector<unsigned long>("count")[n], 10u) << n;
    }
  }
  // Just one, as the read follows the first warning closely and the next point has to wait out an
  // allowance of its own.
  EXPECT_EQ(shortPoints, 1u);
}

TEST(SweeperRun, ChangedSinceReportsTheFinishBeyondTheLastPoint) {
  Sweep s;
  ChildExceptionSlot slot;
  TempDir dir;
  SweeperModule module(&slot, "127.0.0.1", s.simulator.port(), 6, dir.path().string(), "session");
  sweepSettings([&](const std::string& path, const auto& value) { module.set(path, value); }, 3);
  module.subscribe(demodPath);
  module.execute();
  // A reader polling for changes: the stamp it holds never goes back.
  uint64_t seen = 0;
  ASSERT_TRUE(waitFor([&] {
    const uint64_t before = seen;
    module.changedSince(seen);
    EXPECT_GE(seen, before);
    return module.finished();
  }));
  // The sweep may finish between changedSince() and finished() in the last poll, so the stamp is
  // fetched once more.
  module.changedSince(seen);
  CoreNodeTree tree;
  module.read(tree);
  const auto& settled = waveOf(tree).getVector<unsigned long>("nexttimestamp");
  // Strictly greater: a reader that already holds the stamp of the last point must still notice
  // the finish.
  EXPECT_GT(seen, *std::max_element(settled.begin(), settled.end()));
}

TEST(SweeperRun, EndlessSweepKeepsTheHistoryLength) {
  Sweep s;
  s.configure(2);
  s.server.set(s.handle, "endless", int64_t{1});
  s.server.set(s.handle, "historylength", int64_t{2});
  s.server.modExecute(s.handle);
  std::set<uint64_t> loops;
  ASSERT_TRUE(waitFor([&] {
    const auto node = sweeperNode(s.read(), demodPath);
    if (node) {
      EXPECT_LE(node->chunkCount(), 2u);
      for (size_t chunk = 0; chunk < node->chunkCount(); ++chunk) {
        // Chunks whose creation stamp is still 0 cannot be told apart and are not counted as
        // loops.
        if (node->chunkHeader(chunk)->createdtimestamp != 0) {
          loops.insert(node->chunkHeader(chunk)->createdtimestamp);
        }
      }
    }
    // Five distinct loops with at most two chunks in a read prove that old loops were dropped
    // while new ones came.
    return loops.size() >= 5;
  }));
  // An endless sweep does not end by itself.
  s.server.modFinish(s.handle);
}

} // namespace
} // namespace testing
} // namespace vextro
