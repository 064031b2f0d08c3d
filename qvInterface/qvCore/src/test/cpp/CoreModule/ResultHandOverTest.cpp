// The result hand-over: on the reader's side wake-ups that bring nothing do
// not extend its one deadline, and a withdrawn read leaves everything as it
// was; the run step's side fills the read buffer only for a waiting read.

#include "CoreModule/ResultHandOver.hpp"

#include "CoreNode/qvData.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace vextro {
namespace testing {
namespace {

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
  stop = true;
  waker.join();
  EXPECT_EQ(tree.at("/mine"), mine);
  EXPECT_TRUE(readBuffer.empty());
  EXPECT_FALSE(requested);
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
  requested = true;
  serveHandOver(transfer, [&] { ++fills; });
  EXPECT_EQ(fills, 1);
  EXPECT_TRUE(done);
  EXPECT_FALSE(requested);
}

} // namespace
} // namespace testing
} // namespace vextro
