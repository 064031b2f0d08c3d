// The multi-device synchronisation module against the simulator's groups
// and sync engines, paced at a few milliseconds per run step so that the
// time-outs, counted in run steps, run out quickly: the waits' limits, a
// device's error bit, repeated status, idle steps that never claim, and a
// failing group read that ends the module thread.

#include "CoreModule/MultiDeviceSync/MultiDeviceSyncModule.hpp"
#include "CoreModule/MultiDeviceSync/MultiDeviceSyncModuleImpl.hpp"

#include "ChildExceptionSlot.hpp"
#include "SimulatorProcess.hpp"
#include "ThrownMessage.hpp"
#include "WaitFor.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace vextro {
namespace testing {
namespace {

using namespace std::chrono_literals;
using Impl = impl::MultiDeviceSyncModuleImpl;

const char* const mdsGroupPrefix = "/qv/mds/groups/0/";

struct MultiDeviceSyncFixture : ::testing::Test {
  MultiDeviceSyncFixture() : simulator(std::vector<std::string>{"--devices", "dev1:PellasLI,dev2:PellasLI"}) {}
  ~MultiDeviceSyncFixture() override { dropModule(); }

  /// Lets the module go and waits until its thread, which may be in the
  /// middle of a run step, has let go too, so no step outlives the test.
  void dropModule() {
    module.reset();
    waitFor([&] { return implementation.expired(); }, 20s);
  }

  /// A module paced at 2 ms per run step on group 0 of the simulator.
  void makeModule() {
    auto created =
        boost::make_shared<Impl>(&failures, "127.0.0.1", simulator.port(), 6, "/tmp/mdsTest", "session");
    Impl::Pace pace;
    pace.runStep = 2ms;
    pace.finishedStep = 1ms;
    pace.claimPoll = 1ms;
    pace.claimLimit = 200ms;
    pace.heldElsewhere = 5ms;
    created->setPace(pace);
    implementation = created;
    module = std::make_unique<MultiDeviceSyncModule>(created);
    session = simulator.waitSession(5.0, 1);
  }
  void start(const std::string& devices = "dev1,dev2") {
    module->set("group", int64_t(0));
    module->set("devices", devices);
    module->set("start", int64_t(1));
    module->execute();
  }
  std::string message() { return module->getString("message"); }
  bool waitMessage(const std::string& text) {
    return waitFor([&] { return message() == text; }, 20s);
  }
  /// The module session's gets of a node.
  size_t readsOf(const std::string& path) {
    size_t count = 0;
    for (const auto& entry : simulator.received(session, 4)) {
      count += boost::algorithm::to_lower_copy(entry.value("path", std::string())) == path;
    }
    return count;
  }
  /// The module session's sets of a node, their values in order.
  std::vector<int64_t> setsOf(const std::string& path) {
    std::vector<int64_t> values;
    for (const auto& set : simulator.call("sets", {{"session", session}})) {
      if (boost::algorithm::to_lower_copy(set.at("path").get<std::string>()) == path) {
        values.push_back(set.at("value").get<int64_t>());
      }
    }
    return values;
  }
  void engine(const nlohmann::json& config) { simulator.call("mds_device", config); }

  SimulatorProcess simulator;
  ChildExceptionSlot failures;
  std::unique_ptr<MultiDeviceSyncModule> module;
  boost::weak_ptr<Impl> implementation;
  int session = 0;
};

TEST_F(MultiDeviceSyncFixture, ExternalClockWaitGivesUpAtItsFiftySecondCallNamingTheDevice) {
  engine({{"serial", "dev2"}, {"extclk_locks", false}});
  makeModule();
  start();
  ASSERT_TRUE(waitFor([&] { return setsOf(std::string(mdsGroupPrefix) + "locked").size() == 1; }, 20s));
  EXPECT_EQ(message(), "Timeout during external lock wait. The following device(s) did not lock in time:\n"
                       "Device dev2");
  EXPECT_EQ(readsOf("/dev2/system/extclk"), 52u);
  EXPECT_EQ(module->getInt("status"), -1);
}

TEST_F(MultiDeviceSyncFixture, WaitsRunOutAtTheirOwnTimeOutCountedInRunSteps) {
  struct Case {
    int command;
    const char* message;
    /// The waits before it, which finish at their first check.
    size_t earlierChecks;
    size_t checks;
  };
  const std::vector<Case> cases = {
      {2, "Timeout during trigger cable delay calibration. Please check the trigger cables.", 0, 52},
      {6, "Timeout during phase synchronization.", 2, 122},
      {9, "Timeout during finalization.", 6, 52},
  };
  for (const Case& c : cases) {
    simulator.reset();
    engine({{"serial", "dev2"}, {"stall", {c.command}}});
    makeModule();
    const size_t before = readsOf("/dev2/raw/mds/ready");
    start();
    ASSERT_TRUE(waitFor([&] { return !setsOf(std::string(mdsGroupPrefix) + "locked").empty(); }, 20s));
    EXPECT_EQ(message(), c.message);
    EXPECT_EQ(readsOf("/dev2/raw/mds/ready") - before, c.earlierChecks + c.checks) << c.command;
    dropModule();
  }
}

TEST_F(MultiDeviceSyncFixture, ErrorBitFailsTheStepEvenWithoutTheDoneBit) {
  engine({{"serial", "dev1"}, {"fail", {11}}, {"fail_value", 8}});
  makeModule();
  start();
  ASSERT_TRUE(waitFor([&] { return !setsOf(std::string(mdsGroupPrefix) + "locked").empty(); }, 20s));
  EXPECT_EQ(message(), "Arming trigger...");
  EXPECT_EQ(readsOf("/dev1/raw/mds/ready"), readsOf("/dev2/raw/mds/ready")) << "every device is read";
  EXPECT_EQ(setsOf("/dev1/raw/mds/start").back(), 0);
}

TEST_F(MultiDeviceSyncFixture, MonitoringRepublishesNothingWhileTheGroupReadsAlive) {
  makeModule();
  start();
  ASSERT_TRUE(waitMessage("Synchronization done. Monitoring..."));
  ASSERT_TRUE(waitFor([&] { return readsOf("/dev2/status/time") >= 10; }, 20s)) << "ten monitoring checks";
  EXPECT_EQ(setsOf(std::string(mdsGroupPrefix) + "status"), (std::vector<int64_t>{1, 2}));
  EXPECT_GT(setsOf(std::string(mdsGroupPrefix) + "keepalive").size(), 10u);
}

TEST_F(MultiDeviceSyncFixture, GroupStatusBeyondTheKnownOnesIsNeverClaimed) {
  simulator.setNode(std::string(mdsGroupPrefix) + "status", 3);
  makeModule();
  start();
  ASSERT_TRUE(waitFor([&] { return readsOf("/dev2/features/devtype") >= 5; }, 20s)) << "five device checks";
  EXPECT_EQ(message(), "Starting Multi-Device Sync.");
  EXPECT_TRUE(setsOf(std::string(mdsGroupPrefix) + "keepalive").empty());
}

TEST_F(MultiDeviceSyncFixture, PhaseSyncBeforeAnyDeviceCheckOnlyReturnsToZero) {
  makeModule();
  module->set("group", int64_t(0));
  module->set("phasesync", int64_t(1));
  module->execute();
  EXPECT_TRUE(waitFor([&] { return module->getInt("phasesync") == 0; }, 20s));
  EXPECT_EQ(message(), "");
}

TEST_F(MultiDeviceSyncFixture, WithoutAGroupTheFirstGroupReadEndsTheModuleThread) {
  makeModule();
  module->execute();
  std::string failure;
  ASSERT_TRUE(waitFor(
      [&] {
        failure = thrownMessage([&] { module->execute(); });
        return failure != "no exception";
      },
      20s));
  EXPECT_NE(failure.find("/QV/MDS/GROUPS/-1/LOCKED"), std::string::npos) << failure;
}

} // namespace
} // namespace testing
} // namespace vextro
