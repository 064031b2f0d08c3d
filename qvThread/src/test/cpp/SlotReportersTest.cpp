// The wait of a failure slot's owner for the threads that may still store
// into it: workers let go during a run step end on their own, later.

#include "ChildExceptionSlot.hpp"
#include "RunningThreads.hpp"
#include "TestWorker.hpp"
#include "ThreadTestSupport.hpp"

#include <gtest/gtest.h>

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

TEST(SlotReporters, TheWaitEndsWithTheLastThreadReportingToTheSlotAndIgnoresOtherSlots) {
  ChildExceptionSlot slot;
  ChildExceptionSlot other;
  const auto held = workerLetGoInItsStep("HeldReporter", slot);
  const auto unrelated = workerLetGoInItsStep("OtherReporter", other);

  EXPECT_EQ(impl::RunningThreads::awaitReportersOf(&slot, 50ms), 1u);
  std::thread open([&held] {
    std::this_thread::sleep_for(200ms);
    held->gateOpen = true;
  });
  EXPECT_EQ(impl::RunningThreads::awaitReportersOf(&slot, 10s), 0u);
  open.join();
  EXPECT_TRUE(held->destroyed) << "the worker went before its thread left";
  EXPECT_FALSE(unrelated->destroyed);

  unrelated->gateOpen = true;
  EXPECT_EQ(impl::RunningThreads::awaitReportersOf(&other, 10s), 0u);
  EXPECT_EQ(impl::RunningThreads::awaitReportersOf(&slot, 0ms), 0u);
}

} // namespace
} // namespace vextro
