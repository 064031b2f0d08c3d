// Shutting a core server down: modules are stopped before the connection
// closes, failures that arrive meanwhile are logged, a module thread that
// ignores the stop request holds the shutdown up only until the join
// deadline, and the threads of cleared modules still in their run step are
// waited for as well, their failure slot kept past the deadline.

#include "SimulatedCoreServer.hpp"

#include "CoreServer/CoreServerImpl.hpp"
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
/// still runs.
struct ClearedDuringARunStep {
  ClearedDuringARunStep() {
    TestModules::instance();
    server->createImpl("127.0.0.1", simulator.port(), 6);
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
  boost::weak_ptr<TestModuleImpl> module;
  TestModuleImpl* stuck = nullptr;
};

TEST(CoreServerShutdown, TheThreadOfAModuleClearedDuringARunStepEndsBeforeTheShutdownReturns) {
  LogCapture log(logging::debug);
  ClearedDuringARunStep s;
  ASSERT_FALSE(s.module.expired());
  std::thread release([&s] {
    std::this_thread::sleep_for(500ms);
    s.failTheStep();
  });
  s.server.reset();
  release.join();
  EXPECT_TRUE(s.module.expired()) << "the failure went to a slot that was still there";
  EXPECT_FALSE(log.contains("did not terminate"));
}

TEST(CoreServerShutdown, AClearedModuleIgnoringTheStopKeepsTheFailureSlotPastTheDeadline) {
  LogCapture log(logging::debug);
  ClearedDuringARunStep s;
  s.server.reset();
  EXPECT_EQ(log.count("1 module thread(s) did not terminate within 10 s; CoreServer goes on without them."), 1u);
  ASSERT_FALSE(s.module.expired());
  s.failTheStep();
  while (!s.module.expired()) {
    std::this_thread::sleep_for(1ms);
  }
}

} // namespace
} // namespace testing
} // namespace vextro
