// The data acquisition module's parameters, reset and hand-over, driven on
// the test's thread as if it were the module thread (no module thread runs)
// against the simulator's dev8: rule corrections, progress, the trigger
// node's own subscription and what a read takes.

#include "AcquisitionHarness.hpp"

#include "CoreNode/qvData.hpp"
#include "LogCapture.hpp"
#include "TempDir.hpp"
#include "ThrownMessage.hpp"
#include "WaitFor.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

// This is the node path without a signal. Tests append ".x", ".r" or ".xiy.fft.abs" for one signal
// of it, while the module's subscriptions and the simulator's messages are looked up under the
// bare path.
const std::string acquiredDemod = "/dev8/demods/0/sample";
// These three numbers select which recorded messages the simulator returns, so a test can count
// what the module really sent instead of trusting the module's own state.
constexpr int daqMsgSubscribe = 11;
constexpr int daqMsgUnsubscribe = 13;
constexpr int daqMsgSync = 26;

// Each case writes its settings in the listed order and then reads back the corrected parameters,
// including ones the case did not write. Values past a bound go to the bound: 5000000000 becomes
// 4294967295, event count mode 3 becomes 2. In flags the bit worth 8 is added when absent, so 1
// becomes 9 and 12 stays 12.
TEST_F(DataAcquisitionFixture, RulesCorrectParametersAsTheyAreSet) {
  struct Case {
    AcquisitionSettings settings;
    std::vector<std::pair<std::string, double>> expected;
  };
  // Some corrections couple parameters. A refresh rate of 0.1 comes with a buffer size of 10. The
  // cell limit lowers rows, not columns: 3 rows of 8388608 columns exceed 16777216 cells, so 2
  // rows remain, and 16381 rows of 2048 columns become 8192.
  const std::vector<Case> cases = {
      {{{"refreshrate", 1000.0}}, {{"refreshrate", 200.0}, {"buffersize", 0.1}, {"buffercount", 3}}},
      {{{"count", int64_t{5000000000}}, {"holdoff/count", int64_t{-1}}},
       {{"count", 4294967295.0}, {"holdoff/count", 0}}},
      {{{"grid/rows", int64_t{0}}, {"grid/repetitions", int64_t{0}}},
       {{"grid/rows", 1}, {"grid/repetitions", 1}}},
      {{{"grid/repetitions", int64_t{5000000000}}}, {{"grid/repetitions", 4294967295.0}}},
      {{{"eventcount/mode", int64_t{0}}}, {{"eventcount/mode", 1}}},
      {{{"eventcount/mode", int64_t{3}}}, {{"eventcount/mode", 2}}},
      {{{"type", int64_t{9}}, {"edge", int64_t{0}}}, {{"type", 8}, {"edge", 1}}},
      {{{"flags", int64_t{0}}}, {{"flags", 8}}},
      {{{"flags", int64_t{1}}}, {{"flags", 9}}},
      {{{"flags", int64_t{12}}}, {{"flags", 12}}},
      {{{"spectrum/frequencyspan", 0.1}}, {{"refreshrate", 0.1}, {"buffersize", 10.0}}},
      {{{"grid/waterfall", int64_t{1}}}, {{"grid/rowrepetition", 1}}},
      {{{"grid/waterfall", int64_t{1}}, {"grid/rowrepetition", int64_t{0}}}, {{"grid/rowrepetition", 1}}},
      {{{"forcetrigger", int64_t{1}}, {"spectrum/autobandwidth", int64_t{1}}},
       {{"forcetrigger", 0}, {"spectrum/autobandwidth", 0}}},
      // At most 10000 buffers: the window is shortened to what they hold.
      {{{"duration", 1e9}}, {{"buffercount", 10000}, {"duration", 9999 * 0.2 - 0.1}, {"delay", -0.001}}},
      {{{"duration", 5.0}, {"delay", -7.0}}, {{"buffercount", 27}, {"delay", -5.1}, {"duration", 5.0}}},
      {{{"grid/cols", int64_t{8388608}}, {"grid/rows", int64_t{3}}}, {{"grid/rows", 2}}},
      {{{"grid/rows", int64_t{16381}}, {"grid/cols", int64_t{2048}}},
       {{"grid/rows", 8192}, {"grid/cols", 2048}}},
      {{{"grid/mode", int64_t{3}}, {"grid/direction", int64_t{5}}},
       {{"grid/mode", 3}, {"grid/direction", 2}}},
  };
  for (const Case& c : cases) {
    // A new module per case starts from the default parameters, because one case's corrections to
    // the buffer count or the delay would otherwise shape the next case's result.
    module = boost::make_shared<AcquisitionHarness>(&failures, simulator.port());
    set(c.settings);
    for (const auto& [path, value] : c.expected) {
      // These four parameters are doubles and the others integers, so the path decides the getter.
      // The largest integer expected, 4294967295, is still exact as a double.
      EXPECT_DOUBLE_EQ(path == "refreshrate" || path == "buffersize" || path == "duration" || path == "delay"
                           ? module->getDouble(path)
                           : static_cast<double>(module->getInt(path)),
                       value)
          << c.settings.front().first << " -> " << path;
    }
  }
}

TEST_F(DataAcquisitionFixture, TooManyGridCellsLowerTheRowsWithAWarning) {
  LogCapture log;
  set({{"grid/rows", int64_t{4}}, {"grid/cols", int64_t{8388608}}});
  EXPECT_EQ(module->getInt("grid/rows"), 2);
  // The corrected row count must reach the settings used for triggering as well as the parameter,
  // or the two would disagree on the grid's size.
  EXPECT_EQ(module->triggerSettings.gridRows, 2u);
  EXPECT_EQ(log.count("A grid holds at most 16777216 cells. Will change the number of grid rows to 2."), 1u);
}

// With a count, progress is (grids + rows / (grid rows * repetitions)) / count, where rows include
// the fraction of the current one: (1 + 2.5 / 4) / 2 = 0.8125. An endless run leaves out grids and
// count and gives 2.5 / 4 = 0.625. Results above one, such as 3 grids of 2 or 9 rows of 4, are
// held at 1.
TEST_F(DataAcquisitionFixture, ProgressCountsRowsOfTheGridAndGridsOfTheCount) {
  struct Case {
    uint64_t rows, fractionTenths, grids;
    int64_t gridRows, repetitions, count, endless;
    double expected;
  };
  const std::vector<Case> cases = {
      {2, 5, 1, 4, 1, 2, 0, 0.8125}, {2, 5, 1, 4, 1, 2, 1, 0.625}, {2, 5, 1, 2, 2, 2, 0, 0.8125},
      {0, 0, 0, 1, 1, 1, 0, 0.0},    {0, 0, 3, 4, 1, 2, 0, 1.0},   {9, 0, 0, 4, 1, 1, 1, 1.0},
  };
  for (const Case& c : cases) {
    set({{"grid/rows", c.gridRows},
         {"grid/repetitions", c.repetitions},
         {"count", c.count},
         {"endless", c.endless}});
    // The counters are written after the settings, directly into the module, as no data arrives in
    // this test to advance them.
    module->rowsCompleted = c.rows;
    module->rowFraction = static_cast<double>(c.fractionTenths) / 10.0;
    module->gridsCompleted = c.grids;
    EXPECT_DOUBLE_EQ(module->progress(), c.expected) << c.rows << " rows, " << c.grids << " grids";
  }
}

// The duration is derived from the columns once the sample step is known: 600 columns * 100 ticks
// / 60e6 ticks per second = 0.001 s.
TEST_F(DataAcquisitionFixture, ColumnsInExactModeFollowTheMeasuredSampleStep) {
  LogCapture log(logging::status);
  // Time base and step are put in by hand, and before the column change, because that change is
  // what recomputes the duration from them.
  module->timebase = 1.0 / 60e6;
  module->sampleStepKnown = true;
  module->sampleStepTicks = 100;
  set({{"grid/cols", int64_t{600}}});
  EXPECT_DOUBLE_EQ(module->getDouble("duration"), 0.001);
  EXPECT_EQ(log.count("Updating duration to 0.001s (100) due to a column size change."), 1u);
  // Another mode forgets the step.
  set({{"grid/mode", int64_t{2}}});
  EXPECT_FALSE(module->sampleStepKnown);
}

TEST_F(DataAcquisitionFixture, FrequencyDomainSignalsGetAPowerOfTwoColumnsAtReset) {
  // The subscription has to exist before the reset, since the column size is adjusted for the sake
  // of a subscribed FFT signal. 1000 columns go down to 512, 3 go up to 4, and 512 stay without a
  // log line.
  module->handleSubscribe(acquiredDemod + ".xiy.fft.abs", false);
  for (const auto& [columns, adjusted] :
       std::vector<std::pair<int64_t, int64_t>>{{1000, 512}, {512, 512}, {3, 4}}) {
    LogCapture log(logging::status);
    set({{"grid/cols", columns}});
    module->resetState();
    EXPECT_EQ(module->getInt("grid/cols"), adjusted);
    EXPECT_EQ(log.count("Found frequency domain signal. Will change column size to " +
                        std::to_string(adjusted) + "."),
              columns == adjusted ? 0u : 1u);
  }
}

// The default 512 columns need 512 ticks. At 60e6 ticks per second a window of 1e-6 s has 60
// ticks, so the reset lengthens it to 512 / 60e6 s, about 8.53333e-06.
TEST_F(DataAcquisitionFixture, EveryResetGivesEachColumnAtLeastOneTick) {
  set({{"duration", 1e-6}});
  EXPECT_DOUBLE_EQ(module->getDouble("duration"), 1e-6) << "no device, no time base";
  set({{"device", std::string("dev8")}});
  // Setting the device is enough to learn the time base; the duration is corrected by the reset
  // that follows.
  EXPECT_DOUBLE_EQ(module->timebase, 1.0 / 60e6);
  LogCapture log;
  module->resetState();
  EXPECT_DOUBLE_EQ(module->getDouble("duration"), 512 / 60e6);
  EXPECT_TRUE(log.contains("Will change it to 8.53333e-06"));
}

// Takes one module through a refused path, a first node, a second node and no node. The steps
// build on each other, so their order matters.
TEST_F(DataAcquisitionFixture, TheTriggerNodeIsSubscribedByTheModuleAndMovesWithTheSetting) {
  set({{"triggernode", std::string("dev8/demods/0/sample.x")}});
  // A path without the leading slash makes the reset throw. The checks after it make sure the
  // failed reset leaves no subscription behind and no mark of a reset in progress, which the next
  // reset depends on.
  EXPECT_EQ(thrownMessage([&] { module->resetState(); }),
            "The parameter 'trigger/triggernode' must be an absolute path.");
  EXPECT_TRUE(module->subscriptions().empty());
  EXPECT_FALSE(module->resetInProgress);

  set({{"triggernode", acquiredDemod + ".x"}});
  module->resetState();
  ASSERT_TRUE(subscribed(acquiredDemod));
  // The internal mark tells the module's own subscription from one a user made, and decides later
  // whether the node may be dropped.
  EXPECT_TRUE(module->subscriptions().at(acquiredDemod).anyInternal);
  EXPECT_EQ(received(daqMsgSubscribe, acquiredDemod), 1u);
  EXPECT_TRUE(simulator.received(session, daqMsgSync).empty()) << "no device yet";
  // The next reset takes the device from the trigger node and echoes it.
  module->resetState();
  EXPECT_EQ(module->getString("device"), "dev8");
  EXPECT_EQ(simulator.received(session, daqMsgSync).size(), 1u);

  set({{"triggernode", std::string("/DEV8/DEMODS/1/SAMPLE.TRIGIN1")}});
  module->resetState();
  // Nobody else holds the first node, so moving the trigger ends its subscription at the server
  // too. The new path is written in capitals and is kept in lower case.
  EXPECT_FALSE(subscribed(acquiredDemod));
  EXPECT_TRUE(subscribed("/dev8/demods/1/sample"));
  EXPECT_EQ(received(daqMsgUnsubscribe, acquiredDemod), 1u);
  EXPECT_EQ(module->triggerSettings.nodePath, "/dev8/demods/1/sample");
  EXPECT_EQ(module->triggerSettings.source, 254);
  EXPECT_EQ(module->triggerSettings.hwTriggerMask, 4);

  set({{"triggernode", std::string()}});
  module->resetState();
  // An empty trigger node drops the module's subscription without putting another in its place.
  EXPECT_TRUE(module->subscriptions().empty());
  EXPECT_EQ(module->triggerSettings.nodePath, "");
}

// Types 4 and 1 both need the lowpass node. Three resets across the two types must leave a single
// subscription with a single signal, and no subscribe message for it may go to the server.
TEST_F(DataAcquisitionFixture, TrackingTriggersEnterTheLowpassNodeOnceWithoutTheServer) {
  set({{"device", std::string("dev8")}, {"type", int64_t{4}}});
  module->resetState();
  module->resetState();
  set({{"type", int64_t{1}}});
  module->resetState();
  ASSERT_EQ(module->subscriptions().size(), 1u);
  const auto& node = module->subscriptions().at("/dev8/trigger/lowpass");
  // Unlike the trigger node, this one carries the user mark and not the internal one.
  EXPECT_TRUE(node.anyUser);
  EXPECT_FALSE(node.anyInternal);
  EXPECT_EQ(node.items, std::vector<uint64_t>{0});
  EXPECT_EQ(node.signals.size(), 1u);
  EXPECT_EQ(received(daqMsgSubscribe, "/dev8/trigger/lowpass"), 0u);
}

// User and module share one node here through the signals .r and .x. Finishing takes away the
// module's mark, and as the user's remains, the node stays subscribed and no unsubscribe message
// is sent.
TEST_F(DataAcquisitionFixture, FinishDropsOnlyTheModulesOwnSubscriptionOfTheTriggerNode) {
  module->onFinish();
  EXPECT_TRUE(simulator.received(session, daqMsgUnsubscribe).empty()) << "no trigger node";
  module->handleSubscribe(acquiredDemod + ".r", false);
  set({{"triggernode", acquiredDemod + ".x"}});
  module->resetState();
  module->onFinish();
  ASSERT_TRUE(subscribed(acquiredDemod));
  EXPECT_TRUE(module->subscriptions().at(acquiredDemod).anyUser);
  EXPECT_FALSE(module->subscriptions().at(acquiredDemod).anyInternal);
  EXPECT_EQ(received(daqMsgUnsubscribe, acquiredDemod), 0u);
}

// The number of sync messages stands for the number of resets, since a reset with a known device
// sends one.
TEST_F(DataAcquisitionFixture, EnableStartsAndStopsTheMeasurement) {
  set({{"device", std::string("dev8")}});
  EXPECT_TRUE(module->finished());
  set({{"enable", int64_t{1}}});
  EXPECT_FALSE(module->finished());
  EXPECT_TRUE(module->enabled);
  EXPECT_EQ(simulator.received(session, daqMsgSync).size(), 1u);
  set({{"enable", int64_t{1}}});
  EXPECT_EQ(simulator.received(session, daqMsgSync).size(), 1u) << "no second reset";
  set({{"enable", int64_t{0}}});
  EXPECT_TRUE(module->finished());
  // A reset marks the module enabled without resetting a second time.
  module->resetState();
  EXPECT_EQ(module->getInt("enable"), 1);
  // Two in total: one from enabling, one from the direct reset. If the reset's own write of the
  // enable parameter started another reset, there would be three.
  EXPECT_EQ(simulator.received(session, daqMsgSync).size(), 2u);
}

// The error of a bad value is kept until the next call and raised once, so the second read returns
// the value as written. 4294967297 is 2^32 + 1 and would become the valid window 1 if it were
// narrowed to 32 bits before the check.
TEST_F(DataAcquisitionFixture, AWindowWithoutFunctionIsRaisedByTheNextCallAndKept) {
  for (const int64_t window : {int64_t{5}, int64_t{4294967297}}) {
    set({{"fft/window", window}});
    EXPECT_EQ(thrownMessage([&] { module->getInt("fft/window"); }), "Unknown FFT window function.");
    EXPECT_EQ(module->getInt("fft/window"), window);
    // The window in use stays at 1 while the parameter shows the refused value.
    EXPECT_EQ(module->fftWindow, 1u);
  }
  set({{"fft/window", int64_t{18}}});
  EXPECT_EQ(module->fftWindow, 18u);
}

// As with the FFT window, the first call after the write raises the error and the second returns
// the text unchanged. The time base stays 0 because no device was found.
TEST_F(DataAcquisitionFixture, AnIllFormedDeviceIsRaisedByTheNextCall) {
  set({{"device", std::string("abc")}});
  EXPECT_EQ(thrownMessage([&] { module->getString("device"); }), "Device serial 'abc' is ill formed");
  EXPECT_EQ(module->getString("device"), "abc");
  EXPECT_EQ(module->timebase, 0.0);
}

/// A node of one chunk whose header has the finished flag as given.
qvNode::Ptr_t acquisitionGrid(bool finished) {
  auto node = std::make_shared<qvData<CoreDouble>>(true);
  // The chunk has to exist before a sample and the header flags can be written to it.
  node->resize(1);
  node->lastDataChunk()->samples.push_back(CoreDouble{1, 2.0});
  node->lastChunkHeader()->flags = finished ? ChunkHeader::flagFinished : 0;
  return node;
}

// Being kept means still having chunks in the results after the hand-over. A finished grid stays
// only in the endless run with overwriting, an unfinished one stays while the module runs, and a
// module that has finished keeps nothing.
TEST_F(DataAcquisitionFixture, AHandOverKeepsTheUnfinishedGridsOrEveryGridWhenOverwritten) {
  struct Case {
    bool endless, overwrite, running;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {false, false, true, {"/open"}},
      {true, false, true, {"/open"}},
      {true, true, true, {"/done", "/open"}},
      {false, false, false, {}},
  };
  for (const Case& c : cases) {
    module = boost::make_shared<AcquisitionHarness>(&failures, simulator.port());
    set({{"endless", int64_t{c.endless}}, {"grid/overwrite", int64_t{c.overwrite}}});
    // The module starts out finished, so the running cases have to clear that state first.
    if (c.running) {
      module->clearFinished();
    }
    module->results = {{"/done", acquisitionGrid(true)},
                       {"/open", acquisitionGrid(false)},
                       {"/empty", acquisitionGrid(false)->createEmpty()}};
    // Without a request the hand-over must leave the read buffer alone. The second call, after the
    // request, fills it, reports the transfer done and takes the request back.
    module->handOverResults();
    EXPECT_EQ(module->readBuffer.size(), 0u) << "nobody asked";
    module->transferRequested = true;
    module->handOverResults();
    EXPECT_TRUE(module->transferDone);
    EXPECT_FALSE(module->transferRequested);
    // The reader gets all three paths, the one without chunks included.
    EXPECT_EQ(module->readBuffer.size(), 3u);
    std::vector<std::string> kept;
    for (const auto& [path, node] : module->results) {
      // Reader and module must not share a node, or data added to the kept grid would change what
      // was already read.
      EXPECT_NE(node, module->readBuffer.at(path)) << "a copy";
      if (node->chunkCount() != 0) {
        kept.push_back(path);
      }
    }
    EXPECT_EQ(kept, c.kept);
  }
}

// The paths stay in the results but lose their chunks. The row and the start mark are first moved
// off their initial values, so that the checks can see them return.
TEST_F(DataAcquisitionFixture, ClearHistoryEmptiesTheGridsAndReadsZeroAgain) {
  module->results = {{"/grid", acquisitionGrid(false)}};
  module->currentRow = 3;
  module->gridStart = false;
  set({{"clearhistory", int64_t{1}}});
  // One pass of the module's loop does the clearing and sets the parameter back to 0, so writing 1
  // again asks for another clearing.
  module->run();
  EXPECT_EQ(module->results.at("/grid")->chunkCount(), 0u);
  EXPECT_EQ(module->currentRow, 0u);
  EXPECT_TRUE(module->gridStart);
  EXPECT_EQ(module->getInt("clearhistory"), 0);
}

// Both writes made by save are pending until apply. They have to arrive together, as the request
// alone would find another file name.
TEST_F(DataAcquisitionFixture, SaveNamesTheFileBeforeItAsksForTheSave) {
  TempDir directory;
  module = boost::make_shared<AcquisitionHarness>(&failures, simulator.port(), directory.path().string());
  module->save("f");
  module->apply();
  EXPECT_EQ(module->getString("save/filename"), "f");
  EXPECT_EQ(module->getInt("save/save"), 1);
  module->saving.saver()->start();
  // The saving happens apart from this thread, so the test waits up to 20 seconds for the file "f"
  // with "_000" appended, then polls finishIfDone until it takes the request back.
  module->saving.saveIfRequested({{acquiredDemod, acquisitionGrid(true)}});
  EXPECT_TRUE(waitFor([&] { return boost::filesystem::exists(directory.path() / "session" / "f_000"); },
                      std::chrono::seconds(20)));
  EXPECT_TRUE(waitFor(
      [&] {
        module->saving.finishIfDone();
        return module->getInt("save/save") == 0;
      },
      std::chrono::seconds(20)));
}

// Shrinking puts the newest entries in time order and moves the index to 0: 5 6 2 3 4 at index 2
// cut to three gives 4 5 6. Growing or keeping the size leaves entries and index as they are and
// fills new places with 1.
TEST(DataAcquisitionRing, ShrinkingKeepsTheNewestEntriesInTimeOrder) {
  struct Case {
    std::vector<uint64_t> ring;
    uint64_t index;
    size_t entries;
    std::vector<uint64_t> kept;
    uint64_t keptIndex;
  };
  // Entry `index` is the oldest: 5 6 | 2 3 4 at index 2 reads 2 3 4 5 6.
  const std::vector<Case> cases = {
      {{5, 6, 2, 3, 4}, 2, 3, {4, 5, 6}, 0}, {{5, 6, 2, 3, 4}, 2, 2, {5, 6}, 0},
      {{5, 6, 2, 3, 4}, 2, 1, {6}, 0},       {{5, 6, 7, 3, 4}, 3, 2, {6, 7}, 0},
      {{2, 3, 4}, 0, 2, {3, 4}, 0},          {{2, 3, 4}, 1, 5, {2, 3, 4, 1, 1}, 1},
      {{2, 3, 4}, 2, 3, {2, 3, 4}, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint64_t> ring = c.ring;
    uint64_t index = c.index;
    // Ring and index are both changed in place, hence the copies taken from the constant case.
    impl::resizeTimestampRing(ring, index, c.entries);
    EXPECT_EQ(ring, c.kept) << c.entries << " of " << c.ring.size() << " at " << c.index;
    EXPECT_EQ(index, c.keptIndex);
  }
}

} // namespace
} // namespace testing
} // namespace vextro
