// The multi-device synchronisation module against the simulator's groups
// and Pellas sync engines, paced at a few milliseconds per run step: the
// waits' limits, a device's error bit, repeated status, idle steps that
// never claim, and a failing group read that ends the module thread.

#include "MultiDeviceSyncFixture.hpp"

#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vextro {
namespace testing {
namespace {

using namespace std::chrono_literals;

const char* const mdsGroupPrefix = "/qv/mds/groups/0/";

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
  // The thread may end before the execute returns or after it; either way
  // the execute returns and the failure waits in the slot, for the server's
  // next lookup to raise once.
  EXPECT_EQ(thrownMessage([&] { module->execute(); }), "no exception");
  boost::exception_ptr taken;
  ASSERT_TRUE(waitFor([&] { return failures.take(taken); }, 20s));
  const std::string failure = thrownMessage([&] { boost::rethrow_exception(taken); });
  EXPECT_NE(failure.find("/QV/MDS/GROUPS/-1/LOCKED"), std::string::npos) << failure;
  EXPECT_EQ(thrownMessage([&] { module->execute(); }), "no exception");
  EXPECT_FALSE(failures.take(taken));
}

} // namespace
} // namespace testing
} // namespace vextro
