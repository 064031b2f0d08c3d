// How a worker's end meets its owner: a stop ends the wait the worker is in
// (and every later one) without a failure, a thread let go during its step
// keeps the shared failure slot it reports to after the slot's owner went,
// and an owner waiting for workers wakes as one leaves.

#include "ChildExceptionSlot.hpp"
#include "InterruptCheck.hpp"
#include "QVException.hpp"
#include "RunningThreads.hpp"
#include "TestWorker.hpp"
#include "ThreadTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace vextro {
namespace {

using namespace std::chrono_literals;
using testing::makeWorker;
using testing::Trace;
using testing::waitFor;

/// A started worker reporting to `slot`, let go while its first step waits
/// at the gate: its thread alone holds it now.
std::shared_ptr<Trace> workerLetGoInItsStep(const char* name, ChildExceptionSlot& slot) {
  auto trace = std::make_shared<Trace>();
  trace->gateAtStep = 1;
  auto worker = makeWorker(name, slot, trace);
  worker->start();
  EXPECT_TRUE(waitFor([&] { return trace->stepsEntered == 1; }));
  return trace;
}

/// An interruptible wait of up to 10 s, as a request to a silent server
/// makes; true when the interrupt check ended it.
bool silentServerWait() {
  const auto end = std::chrono::steady_clock::now() + 10s;
  try {
    while (std::chrono::steady_clock::now() < end) {
      checkInterrupt();
      std::this_thread::sleep_for(interruptSlice(end - std::chrono::steady_clock::now()));
    }
  } catch (const QVInterruptException&) {
    return true;
  }
  return false;
}

TEST(WorkerEnd, AStopEndsTheStepsWaitAndTheExitHooksWithoutAFailure) {
  ChildExceptionSlot slot;
  auto trace = std::make_shared<Trace>();
  std::atomic<bool> inWait{false};
  std::atomic<int> waitsEnded{0};
  trace->stepHook = [&](impl::QVBaseImpl&, int) {
    inWait = true;
    waitsEnded += silentServerWait() ? 1 : 0;
    // A step that swallows the interrupt and asks the server again.
    waitsEnded += silentServerWait() ? 1 : 0;
  };
  trace->exitHook = [&] { waitsEnded += silentServerWait() ? 1 : 0; };
  auto worker = makeWorker("StoppedInAWait", slot, trace);
  worker->start();
  ASSERT_TRUE(waitFor([&] { return inWait.load(); }));

  const auto stopped = std::chrono::steady_clock::now();
  worker->stop();
  ASSERT_TRUE(waitFor([&] { return worker->isFinished(); }));
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s) << "not the 10 s of a wait";
  EXPECT_EQ(waitsEnded, 3);
  EXPECT_EQ(trace->exits, 1) << "a stopped loop runs its exit hook";
  EXPECT_FALSE(worker->exceptionOccurred());
  boost::exception_ptr failure;
  EXPECT_FALSE(slot.take(failure)) << "a stop is no failure";
}

TEST(WorkerEnd, AThreadLetGoInItsStepKeepsTheSharedSlotItReportsToAfterItsOwnerWent) {
  auto slot = std::make_shared<ChildExceptionSlot>();
  const std::weak_ptr<ChildExceptionSlot> kept = slot;
  const auto trace = workerLetGoInItsStep("ReporterOfAGoneOwner", *slot);
  trace->stepHook = [](impl::QVBaseImpl&, int) { QV_THROW(QVException("step failed")); };
  slot.reset();
  ASSERT_FALSE(kept.expired()) << "the thread owns the slot";

  trace->gateOpen = true;
  EXPECT_TRUE(waitFor([&] { return trace->destroyed.load(); }));
  // The failure went into the slot the thread kept (under ASan a freed
  // slot would show here); the slot goes with the thread.
  EXPECT_TRUE(waitFor([&] { return kept.expired(); }));
}

TEST(WorkerEnd, AWaitForWorkersWakesWhenOneLeavesAndNotBefore) {
  ChildExceptionSlot slot;
  const auto held = workerLetGoInItsStep("HeldLeaver", slot);
  const uint64_t seen = impl::RunningThreads::leftSoFar();
  EXPECT_FALSE(impl::RunningThreads::awaitLeaveAfter(seen, 50ms));

  std::thread open([&held] {
    std::this_thread::sleep_for(200ms);
    held->gateOpen = true;
  });
  EXPECT_TRUE(impl::RunningThreads::awaitLeaveAfter(seen, 10s));
  open.join();
  EXPECT_TRUE(waitFor([&] { return held->destroyed.load(); }));
  EXPECT_TRUE(impl::RunningThreads::awaitLeaveAfter(seen, 0ms)) << "a leave already seen";
}

} // namespace
} // namespace vextro
