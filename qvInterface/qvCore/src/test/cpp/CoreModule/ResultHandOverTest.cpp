// The result hand-over: on the reader's side wake-ups that bring nothing do
// not extend its one deadline, a withdrawn read leaves everything as it was,
// and a thread that ends or a wait that runs out is reported in the module's
// own words; the run step's side fills the read buffer only for a waiting
// read.

#include "CoreModule/ResultHandOver.hpp"

#include "CoreNode/qvData.hpp"
#include "InterruptCheck.hpp"
#include "LogCapture.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace vextro {
namespace testing {
namespace {

// Each test builds the mutex, condition and flags of a hand-over as locals and bundles them into a
// ResultTransfer, so it can play either side by itself. The reader's side blocks in
// waitForHandOver until its deadline, the end of the module thread or an interrupt, and
// thrownMessage turns the outcome into text that can be compared. The run step's side is a plain
// call of serveHandOver with a lambda that counts how often it is asked to fill.
TEST(ResultHandOver, WakeUpsWithoutResultsDoNotExtendTheDeadline) {
  boost::mutex mutex;
  boost::condition_variable_any condition;
  bool requested = false;
  bool done = false;
  std::atomic<bool> threadExited{false};
  std::atomic<bool> stop{false};
  // A module thread that keeps waking the reader and never hands over: a
  // fresh deadline per wait would keep the read waiting for ever.
  std::thread waker([&] {
    while (!stop) {
      // Comes about every 50 ms without touching done or threadExited, so each wake-up finds the
      // state unchanged and the reader has to go back to waiting for what is left of its time.
      condition.notify_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  const qvNode::Ptr_t mine = std::make_shared<qvData<CoreDouble>>(true);
  CoreNodeTree tree{{"/mine", mine}};
  CoreNodeTree readBuffer;
  EXPECT_EQ(thrownMessage([&] {
              waitForHandOver(ResultTransfer{mutex, condition, requested, done, threadExited}, tree, readBuffer,
                              "recorder");
            }),
            "Timeout during read.");
  // The waker holds references to the locals above, and destroying a joinable std::thread ends the
  // program, so it is stopped and joined before the checks.
  stop = true;
  waker.join();
  EXPECT_EQ(tree.at("/mine"), mine);
  EXPECT_TRUE(readBuffer.empty());
  EXPECT_FALSE(requested);
}

TEST(ResultHandOver, ThreadEndingDuringTheWaitLogsTheModulesWarning) {
  struct Case {
    HandOverTexts texts;
    const char* warning;
  };
  const Case cases[] = {
      {transferLockTexts("recorder"), "Thread exited during transfer lock of recorder."},
      {lockedRequestTexts("read", "scopeModule"), "Thread exited during locked read of scopeModule module."},
  };
  for (const Case& c : cases) {
    boost::mutex mutex;
    boost::condition_variable_any condition;
    bool requested = false;
    bool done = false;
    std::atomic<bool> threadExited{false};
    LogCapture log;
    std::thread ending([&] {
      // Gives the reader time to enter its wait first, so that the exit normally arrives during
      // the wait and not before it.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      {
        // The flag changes under the mutex the reader waits with, so the change cannot slip in
        // between the reader's look at the flag and its going to sleep. The inner block releases
        // the lock before the notify.
        boost::lock_guard<boost::mutex> lock(mutex);
        threadExited = true;
      }
      condition.notify_all();
    });
    const qvNode::Ptr_t mine = std::make_shared<qvData<CoreDouble>>(true);
    CoreNodeTree tree{{"/mine", mine}};
    CoreNodeTree readBuffer;
    // The end of the thread is a warning in the log and not an error: the call returns normally
    // and the reader keeps its tree.
    EXPECT_EQ(thrownMessage([&] {
                waitForHandOver(ResultTransfer{mutex, condition, requested, done, threadExited}, tree,
                                readBuffer, c.texts);
              }),
              "no exception");
    ending.join();
    EXPECT_EQ(log.count(c.warning), 1u) << c.warning;
    EXPECT_EQ(tree.at("/mine"), mine);
    EXPECT_FALSE(requested);
  }
}

TEST(ResultHandOver, ScopeReadTimeOutNamesItsSlotAndModule) {
  boost::mutex mutex;
  boost::condition_variable_any condition;
  bool requested = false;
  bool done = false;
  std::atomic<bool> threadExited{false};
  CoreNodeTree tree;
  CoreNodeTree readBuffer;
  EXPECT_EQ(thrownMessage([&] {
              waitForHandOver(ResultTransfer{mutex, condition, requested, done, threadExited}, tree, readBuffer,
                              lockedRequestTexts("read", "scopeModule"));
            }),
            "Timeout during read in scopeModule module.");
}

TEST(ResultHandOver, AnInterruptedReadWithdrawsItsRequestAndKeepsTheReadersTree) {
  boost::mutex mutex;
  boost::condition_variable_any condition;
  bool requested = false;
  bool done = false;
  std::atomic<bool> threadExited{false};
  const qvNode::Ptr_t mine = std::make_shared<qvData<CoreDouble>>(true);
  CoreNodeTree tree{{"/mine", mine}};
  CoreNodeTree readBuffer;
  int checks = 0;
  {
    // The first check lets the wait go on and the second asks for the interrupt, so the read is
    // broken off after it has begun to wait. The block takes the check away again before the
    // asserts.
    const ScopedInterruptCheck interrupt([&] { return ++checks == 2; });
    EXPECT_EQ(thrownMessage([&] {
                waitForHandOver(ResultTransfer{mutex, condition, requested, done, threadExited}, tree, readBuffer,
                                "recorder");
              }),
              "Wait interrupted.");
  }
  EXPECT_EQ(checks, 2);
  EXPECT_EQ(tree.at("/mine"), mine);
  EXPECT_TRUE(readBuffer.empty());
  EXPECT_FALSE(requested);
  int fills = 0;
  // The withdrawn request must be invisible to the next run step: with requested back at false it
  // must not call the fill function.
  serveHandOver(ResultTransfer{mutex, condition, requested, done, threadExited}, [&] { ++fills; });
  EXPECT_EQ(fills, 0);
}

TEST(ResultHandOver, TheRunStepFillsOnlyARequestedReadBuffer) {
  boost::mutex mutex;
  boost::condition_variable_any condition;
  bool requested = false;
  bool done = false;
  std::atomic<bool> threadExited{false};
  const ResultTransfer transfer{mutex, condition, requested, done, threadExited};
  int fills = 0;
  serveHandOver(transfer, [&] { ++fills; });
  EXPECT_EQ(fills, 0);
  EXPECT_FALSE(done);
  // The transfer refers to these locals, so setting the flag here is the reader's request as
  // serveHandOver sees it.
  requested = true;
  serveHandOver(transfer, [&] { ++fills; });
  EXPECT_EQ(fills, 1);
  // Serving answers the request once: done tells the reader, and requested is cleared so that a
  // further run step would not fill again.
  EXPECT_TRUE(done);
  EXPECT_FALSE(requested);
}

} // namespace
} // namespace testing
} // namespace vextro
