// Shutting a core server down: modules are stopped before the connection
// closes, failures that arrive meanwhile are logged, a module thread that
// ignores the stop request holds the shutdown up only until the join
// deadline or until the wait is interrupted, and the threads of cleared
// modules still in their run step are not waited for: they own the failure
// slot they report to.

#include "SimulatedCoreServer.hpp"

#include "CoreServer/CoreServerImpl.hpp"
#include "InterruptCheck.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <boost/weak_ptr.hpp>

#include <chrono>
#include <memory>
#include <thread>

namespace vextro {
namespace testing {
namespace {

using namespace std::chrono_literals;

const char* const waitingText = "Waiting for child threads to terminate in CoreServer.";

void waitUntilFinished(const TestModuleImpl& module) {
  while (!module.isFinished()) {
    std::this_thread::sleep_for(1ms);
  }
}

/// Returns once the module's thread is held inside a run step, where a stop
/// request cannot reach it.
void blockInRunStep(TestModuleImpl& module) {
  module.blockStep = true;
  // A step counted after the switch was set checks it afterwards.
  const int before = module.steps;
  while (module.steps == before) {
    std::this_thread::sleep_for(1ms);
  }
}

TEST(CoreServerShutdown, WithoutModulesTheSessionClosesWithoutWaiting) {
  LogCapture log(logging::debug);
  SimulatorProcess simulator;
  auto server = std::make_unique<CoreServer>();
  server->createImpl("127.0.0.1", simulator.port(), 6);
  const int session = simulator.waitSession();
  server.reset();
  simulator.call("wait_closed", {{"session", session}});
  EXPECT_EQ(log.count(waitingText), 0u);
}

TEST(CoreServerShutdown, ModulesEndBeforeTheConnectionAndTheirFailuresAreLogged) {
  LogCapture log(logging::debug);
  SimulatedCoreServer s;
  s.createTestModule();
  TestModuleImpl& failing = s.newestModule();
  s.createTestModule();
  TestModuleImpl& slow = s.newestModule();
  const size_t created = TestModules::instance().count();
  blockInRunStep(slow);
  failing.failStep = true;
  waitUntilFinished(failing);

  EXPECT_FALSE(s.server.checkChildThreads());
  EXPECT_TRUE(log.contains("Child Thread Exception: run step failed")) << "logged, not raised";
  EXPECT_EQ(TestModules::instance().created(created - 2), nullptr) << "the ended module is released";
  std::thread release([&slow] {
    std::this_thread::sleep_for(500ms);
    slow.blockStep = false;
  });
  s.server.disconnect();
  release.join();
  EXPECT_EQ(TestModules::instance().created(created - 1), nullptr);
  EXPECT_GE(log.count(waitingText), 1u);
  EXPECT_FALSE(log.contains("did not terminate"));
  EXPECT_TRUE(s.server.checkChildThreads());
  s.simulator.call("wait_closed", {{"session", s.serverSession}});
}

TEST(CoreServerShutdown, AModuleIgnoringTheStopIsLeftBehindAfterTheDeadline) {
  LogCapture log(logging::debug);
  SimulatedCoreServer s;
  s.createTestModule();
  const auto module = TestModules::instance().created(TestModules::instance().count() - 1);
  TestModuleImpl& stuck = module->impl();
  blockInRunStep(stuck);
  const auto start = std::chrono::steady_clock::now();
  s.server.disconnect();
  EXPECT_GE(std::chrono::steady_clock::now() - start, impl::CoreServerImpl::moduleJoinDeadline);
  EXPECT_EQ(log.count("1 module thread(s) did not terminate within 10 s; CoreServer goes on without them."), 1u);
  EXPECT_GE(log.count(waitingText), 10u);
  s.simulator.call("wait_closed", {{"session", s.serverSession}});
  EXPECT_FALSE(stuck.isFinished());

  // Released late, the thread still ends cleanly; its failure goes to the
  // slot it was given, which outlives the shutdown.
  stuck.failStep = true;
  stuck.blockStep = false;
  waitUntilFinished(stuck);
  EXPECT_TRUE(stuck.exceptionOccurred());
  s.server.connect();
  int64_t value = 0;
  const auto fresh = s.createTestModule();
  s.server.modGetInt(fresh, "status", value);
  EXPECT_EQ(value, 3) << "the abandoned module's failure does not reach the reconnected server";
}

/// A server on its own simulator, with one test module held inside a run
/// step and then cleared: its thread, which alone holds the module now,
/// still runs, and a busy-waiting step ignores the stop.
struct ClearedDuringARunStep {
  ClearedDuringARunStep() {
    TestModules::instance();
    server->createImpl("127.0.0.1", simulator.port(), 6);
    session = simulator.waitSession();
    QVModuleHandle handle = 0;
    server->moduleCreate(handle, "testModule");
    module = TestModules::instance().created(TestModules::instance().count() - 1)->lifetime();
    stuck = module.lock().get();
    blockInRunStep(*stuck);
    server->modClear(handle);
  }
  /// The step ends now with a failure for the server's slot; the module is
  /// not touched afterwards.
  void failTheStep() {
    stuck->failStep = true;
    stuck->blockStep = false;
  }

  SimulatorProcess simulator;
  std::unique_ptr<CoreServer> server = std::make_unique<CoreServer>();
  int session = 0;
  boost::weak_ptr<TestModuleImpl> module;
  TestModuleImpl* stuck = nullptr;
};

TEST(CoreServerShutdown, AModuleClearedDuringARunStepIsNotWaitedForAndReportsIntoTheSlotItOwns) {
  LogCapture log(logging::debug);
  ClearedDuringARunStep s;
  const auto start = std::chrono::steady_clock::now();
  s.server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "the step is held for good: nothing waits for it";
  ASSERT_FALSE(s.module.expired());
  s.simulator.call("wait_closed", {{"session", s.session}});

  // Under ASan a failure stored into a freed slot shows here.
  s.failTheStep();
  while (!s.module.expired()) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_FALSE(log.contains("did not terminate"));
  EXPECT_EQ(log.count(waitingText), 0u);
}

TEST(CoreServerShutdown, AnInterruptedDisconnectLetsTheModulesGoAndEndsDisconnected) {
  // Also with warnings below the log level, where no record counts them.
  for (const int32_t level : {logging::debug, logging::error}) {
    SCOPED_TRACE(level);
    LogCapture log(level);
    SimulatedCoreServer s;
    s.createTestModule();
    const auto module = TestModules::instance().created(TestModules::instance().count() - 1);
    TestModuleImpl& stuck = module->impl();
    blockInRunStep(stuck);
    const auto start = std::chrono::steady_clock::now();
    {
      const ScopedInterruptCheck interrupt([&start] { return std::chrono::steady_clock::now() - start > 300ms; });
      EXPECT_THROW(s.server.disconnect(), QVInterruptException);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "not the join deadline";
    EXPECT_EQ(log.count("1 module thread(s) left to end on their own: the wait for them was interrupted."),
              level == logging::debug ? 1u : 0u);
    s.simulator.call("wait_closed", {{"session", s.serverSession}});
    EXPECT_TRUE(s.server.checkChildThreads()) << "no module is left half-stopped";
    EXPECT_FALSE(stuck.isFinished());

    // The module let go ends on its own; its failure stays in the slot it
    // owns, away from the reconnected server.
    stuck.failStep = true;
    stuck.blockStep = false;
    waitUntilFinished(stuck);
    s.server.connect();
    int64_t value = 0;
    const auto fresh = s.createTestModule();
    s.server.modGetInt(fresh, "status", value);
    EXPECT_EQ(value, 3);
  }
}

} // namespace
} // namespace testing
} // namespace vextro
