// The data acquisition module's processing cycle and trigger queue on state
// set by hand: complete triggers (window starts held at 0), the per-cycle
// limit, previews, the trigger low-pass lists, the sample-spacing check of
// exact mode, the continuous acquisition's own triggers, and trigger nodes
// of record types no trigger reads.

#include "AcquisitionHarness.hpp"

#include "CoreNode/qvData.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using Clock = impl::DataAcquisitionModuleImpl::Clock;
const std::string cycleDemod = "/dev8/demods/0/sample";

// Tests write the module's members directly and then call a single step, so no worker or live
// stream decides the timing. The helpers below only feed and read the two ends of a cycle: the
// trigger queue going in, the FFT input queue coming out.
struct DataAcquisitionCycle : DataAcquisitionFixture {
  /// One cycle now, whatever the deadline.
  void cycle() {
    // processTriggers returns without doing anything while bufferEnd lies ahead, so the deadline
    // is moved one second into the past before each call.
    module->bufferEnd = Clock::now() - std::chrono::seconds(1);
    module->processTriggers();
  }
  void queue(const std::vector<uint64_t>& timestamps) {
    for (const uint64_t t : timestamps) {
      module->triggerQueue.push_back(TriggerEvent{t, 0});
    }
  }
  // Reads the FFT input queue without emptying it. A test that runs a second cycle has to clear
  // the input itself, or it sees the jobs of the first one again.
  std::vector<uint64_t> jobs() {
    std::vector<uint64_t> timestamps;
    for (const auto& job : module->fftQueues->input) {
      timestamps.push_back(job->timestamp);
    }
    return timestamps;
  }
  std::vector<uint64_t> queued() const {
    std::vector<uint64_t> timestamps;
    for (const auto& event : module->triggerQueue) {
      timestamps.push_back(event.timestamp);
    }
    return timestamps;
  }
};

TEST_F(DataAcquisitionCycle, TriggersWhoseWindowStartsBeforeTickZeroCompleteAtOnce) {
  // 1 ms ticks: a delay of -1 tick and half of 0.1 s, 50 ticks, before the
  // trigger; the ring holds 1 as the stream time of the cycles before.
  set({{"duration", 0.01}, {"delay", -0.001}});
  // With 1 ms ticks the window of trigger 52 starts at 52 - 1 - 50 = 1, just the time the ring
  // holds. Triggers 10 and 40 would start below zero, which unsigned ticks cannot express, so
  // their start is held at 0 and they complete as well. Trigger 1000 starts at 949 and has to
  // wait.
  module->timebase = 1e-3;
  queue({10, 40, 52, 1000});
  cycle();
  EXPECT_EQ(jobs(), (std::vector<uint64_t>{10, 40, 52}));
  EXPECT_EQ(queued(), std::vector<uint64_t>{1000});
}

TEST_F(DataAcquisitionCycle, CompleteTriggersBeyondTheLimitAreDroppedOldestFirstWithOneWarning) {
  set({{"duration", 0.01}, {"historylength", int64_t{1}}});
  module->timebase = 1e-3;
  // One capture spans both passes, so the single warning expected at the end covers two cycles
  // that each drop triggers.
  LogCapture log;
  for (int pass = 0; pass < 2; ++pass) {
    module->fftQueues->input.clear();
    // Eight complete triggers meet a limit of five jobs per cycle: 1, 2 and 3 are dropped, 4 to 8
    // become jobs, and the queue is empty afterwards because dropped triggers are not kept for
    // later.
    queue({1, 2, 3, 4, 5, 6, 7, 8});
    cycle();
    EXPECT_EQ(jobs(), (std::vector<uint64_t>{4, 5, 6, 7, 8})) << pass;
    EXPECT_TRUE(module->triggerQueue.empty());
  }
  EXPECT_EQ(log.count("Too many triggers completed in one processing cycle. Excessive triggers dropped."), 1u)
      << "the second within 5 s is counted, not written";
}

TEST_F(DataAcquisitionCycle, APreviewIsBuiltFromTheOldestTriggerUntilARowIsDone) {
  set({{"duration", 0.01}, {"preview", int64_t{1}}});
  module->timebase = 1e-3;
  // Neither trigger is complete yet, so any job found after the cycle can only be the preview. It
  // takes its timestamp from the front of the queue and leaves both entries there, as the real row
  // is still to come.
  queue({5000, 6000});
  cycle();
  EXPECT_EQ(jobs(), std::vector<uint64_t>{5000});
  EXPECT_EQ(queued(), (std::vector<uint64_t>{5000, 6000})) << "the trigger stays queued";
  module->fftQueues->input.clear();
  // A completed row ends the previews. The input was cleared just before, so an empty job list
  // shows that this cycle built none.
  module->rowsCompleted = 1;
  cycle();
  EXPECT_TRUE(jobs().empty());
}

TEST_F(DataAcquisitionCycle, EveryCycleEmptiesTheLowpassListsAndFillsTheLowpassNodeWhenThereIsOne) {
  module->timebase = 1e-3;
  for (const bool withNode : {false, true}) {
    // Both passes share one module, so the trigger and the nodes of the first pass are removed
    // before the second sets up its own.
    module->triggers.clear();
    module->bufferNodes.clear();
    auto& trigger =
        *module->triggers
             .emplace("/dev8/demods/1/sample", std::make_unique<qvTrigger>(1e-3, module->triggerSettings))
             .first->second;
    trigger.lowpassSamples = {CoreDouble{1, 0.5}, CoreDouble{2, 0.25}};
    // The test keeps its own shared pointer, so the node can be inspected in the pass without a
    // map entry too, where it has to stay empty although the trigger's list is still emptied.
    auto lowpass = std::make_shared<qvData<CoreDouble>>(true);
    lowpass->resize(2);
    if (withNode) {
      set({{"device", std::string("dev8")}});
      module->bufferNodes.emplace("/dev8/trigger/lowpass", lowpass);
    }
    cycle();
    EXPECT_TRUE(trigger.lowpassSamples.empty()) << withNode;
    size_t stored = 0;
    for (const auto& chunk : lowpass->chunks()) {
      stored += chunk->samples.size();
    }
    EXPECT_EQ(stored, withNode ? 2u : 0u);
  }
}

TEST_F(DataAcquisitionCycle, EachCycleRecordsTheStreamTimeInTheRingAndTheTriggeredFlag) {
  module->timebase = 1e-3;
  set({{"duration", 1.0}});
  ASSERT_EQ(module->bufferTimestamps.size(), 6u);
  module->lastTimestamp = 777;
  // The pending flag makes the cycle queue a trigger. Its window is not over within this cycle, so
  // it stays in the queue and "triggered" reads 1; once the queue is cleared, the next cycle sets
  // it back to 0.
  module->forceTriggerPending = true;
  cycle();
  EXPECT_EQ(module->bufferTimestamps[0], 777u);
  EXPECT_EQ(module->bufferIndex, 1u);
  EXPECT_EQ(module->getInt("triggered"), 1) << "the forced trigger waits";
  module->triggerQueue.clear();
  cycle();
  EXPECT_EQ(module->getInt("triggered"), 0);
  // A cycle whose deadline lies ahead does nothing.
  module->bufferEnd = Clock::now() + std::chrono::hours(1);
  // The two cycles before moved the ring index from 0 to 2. An index still at 2 after this call
  // shows that nothing was recorded.
  module->processTriggers();
  EXPECT_EQ(module->bufferIndex, 2u);
}

/// A buffered demodulator node whose newest chunk has spacing `delta`.
qvNode::Ptr_t spacedNode(uint64_t delta) {
  auto node = std::make_shared<qvData<qvDemodSample>>(true);
  node->resize(2);
  // The spacing goes into every chunk, so it holds for whichever one the module takes as the
  // newest.
  for (const auto& chunk : node->chunks()) {
    chunk->min_delta = delta;
  }
  return node;
}

TEST_F(DataAcquisitionCycle, InExactModeEachNewSampleSpacingSetsTheDuration) {
  LogCapture log(logging::status);
  module->timebase = 1.0 / 60e6;
  set({{"grid/cols", int64_t{512}}});
  // Buffers whose newest chunk has the spacing, as appending leaves them.
  const auto cycleWithSpacing = [&](uint64_t delta) {
    // The assignment replaces the whole map, so each cycle sees exactly one demodulator and one
    // low-pass node. The low-pass node has spacing 0, which would be reported as a rate change if
    // it were looked at; its mixed-case path is left out as well.
    module->bufferNodes = {{cycleDemod, spacedNode(delta)}, {"/dev8/trigger/LowPass", spacedNode(0)}};
    cycle();
  };
  cycleWithSpacing(7);
  // The same spacing again must not set the duration a second time, hence one message for two
  // cycles. The value is 512 columns * 7 ticks / 60 MHz = 59.7333 us.
  cycleWithSpacing(7);
  EXPECT_DOUBLE_EQ(module->getDouble("duration"), 512 * 7 / 60e6);
  EXPECT_EQ(log.count("Updating duration to 5.97333e-05s (7) to get samples on grid."), 1u);
  EXPECT_EQ(log.count("Rate change detected."), 0u) << "low-pass nodes are left out";
  cycleWithSpacing(14);
  EXPECT_DOUBLE_EQ(module->getDouble("duration"), 512 * 14 / 60e6);
  // A spacing of 0 gives no usable duration. Each such cycle reports a rate change, and the
  // duration stays at the value for 14 ticks.
  cycleWithSpacing(0);
  cycleWithSpacing(0);
  EXPECT_EQ(log.count("Rate change detected."), 2u);
  EXPECT_DOUBLE_EQ(module->getDouble("duration"), 512 * 14 / 60e6);
}

TEST_F(DataAcquisitionCycle, ContinuousTriggersWaitForTheDeviceAndDataThenFollowOneRecordApart) {
  module->triggerSettings.type = TRIGGER_TYPE_CONTINUOUS;
  set({{"grid/cols", int64_t{64}}, {"duration", 0.064}, {"grid/mode", int64_t{2}}});
  module->lastTimestamp = 1000;
  // queueTriggers is called on its own rather than through a cycle, so the triggers it creates
  // stay in the queue to be compared. The first two calls each lack one condition and must leave
  // the schedule unset.
  module->queueTriggers();
  EXPECT_FALSE(module->continuousScheduleSet) << "no time base";
  module->timebase = 1.0 / 60e6;
  module->queueTriggers();
  EXPECT_FALSE(module->continuousScheduleSet) << "no data yet";
  module->bufferNodes.emplace(cycleDemod, spacedNode(60000));
  module->queueTriggers();
  ASSERT_TRUE(module->continuousScheduleSet);
  // One record is 64 columns * 60000 ticks = 3840000 ticks, which is also the duration of 0.064 s
  // at 60 MHz. The schedule starts at the stream time of 1000, and that start itself yields no
  // trigger.
  EXPECT_EQ(module->continuousStep, 64u * 60000u);
  EXPECT_TRUE(module->triggerQueue.empty());
  // Two and a half steps after the start, the triggers at one and two steps are due and the third
  // is not. Multiplying before halving keeps the integer arithmetic exact.
  module->lastTimestamp = 1000 + 5 * module->continuousStep / 2;
  module->queueTriggers();
  EXPECT_EQ(queued(), (std::vector<uint64_t>{1000 + 64 * 60000, 1000 + 2 * 64 * 60000}));
  EXPECT_EQ(module->getInt("triggered"), 1);
  // A new schedule drops the old one's triggers, never a forced one.
  module->triggerQueue.push_back(TriggerEvent{1234, 0});
  // Clearing the flag makes the next call start a new schedule at the current stream time. The two
  // triggers of the old schedule go, while 1234, pushed by hand, stays.
  module->continuousScheduleSet = false;
  module->queueTriggers();
  EXPECT_EQ(queued(), std::vector<uint64_t>{1234});
}

TEST_F(DataAcquisitionCycle, ContinuousStepsAreAtLeastOneTickAndOneBufferForOverlappedSpectra) {
  struct Case {
    int64_t spectrum, overlapped;
    double duration;
    uint64_t step;
  };
  // 1 us ticks, 0.2 s buffers, 64 columns.
  const std::vector<Case> cases = {{1, 1, 0.064, 200u * 1000u}, {1, 0, 0.064, 64u * 1000u}, {0, 1, 1e-9, 1u}};
  for (const Case& c : cases) {
    // A new module for each case, so that no schedule set by the case before is still in force.
    module = boost::make_shared<AcquisitionHarness>(&failures, simulator.port());
    module->triggerSettings.type = TRIGGER_TYPE_CONTINUOUS;
    set({{"grid/cols", int64_t{64}},
         {"spectrum/enable", c.spectrum},
         {"spectrum/overlapped", c.overlapped},
         {"duration", c.duration}});
    module->timebase = 1e-6;
    module->bufferNodes.emplace(cycleDemod, spacedNode(1000));
    module->queueTriggers();
    EXPECT_EQ(module->continuousStep, c.step) << c.duration;
  }
}

TEST_F(DataAcquisitionCycle, ATriggerNodeOfARecordTypeWithoutTriggerIsSkippedWithOneWarning) {
  set({{"triggernode", cycleDemod + ".x"}});
  module->resetState();
  LogCapture log;
  module->eventBuffer->valueType = 64;
  module->eventBuffer->count = 1;
  // The same unknown type arrives three times, yet one warning is expected and no trigger may be
  // created for the node.
  for (int i = 0; i < 3; ++i) {
    module->detectTriggers(cycleDemod);
  }
  EXPECT_TRUE(module->triggers.empty());
  EXPECT_EQ(log.count("Unknown event type 64 of trigger node '/dev8/demods/0/sample'. Skipped."), 1u);
  // Adding a node rejects unknown types by itself, with its own message, and leaves no buffer node
  // behind.
  module->addNode(cycleDemod, 65, true);
  EXPECT_TRUE(module->bufferNodes.empty());
  EXPECT_EQ(log.count("Unknown event type 65 of node '/dev8/demods/0/sample'. Skipped."), 1u);
}

} // namespace
} // namespace testing
} // namespace vextro
