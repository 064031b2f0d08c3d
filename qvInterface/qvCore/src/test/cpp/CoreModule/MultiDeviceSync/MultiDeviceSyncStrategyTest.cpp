// The Sirel and Ondra strategies where their limits are counted in run
// steps (the module paced at a few milliseconds per step against the
// simulator), and the Ondra board revision warning on its own.

#include "CoreModule/MultiDeviceSync/MultiDeviceSyncStrategyOndra.hpp"

#include "MultiDeviceSyncFixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using namespace std::chrono_literals;

struct SirelSyncFixture : MultiDeviceSyncFixture {
  SirelSyncFixture() : MultiDeviceSyncFixture("dev1:Sirel8,dev2:Sirel8") {
    simulator.call("mds_ring", {{"order", {"dev1", "dev2"}}});
  }
};

const char* const sirelClockStatus = "/dev2/system/clocks/referenceclock/status";

TEST_F(SirelSyncFixture, ReferenceClockGetsOneHundredAndOneRetries) {
  struct Case {
    int settlesAtRead;
    bool timesOut;
  };
  for (const Case& c : {Case{102, false}, Case{103, true}}) {
    simulator.reset();
    simulator.call("mds_ring", {{"order", {"dev1", "dev2"}}});
    engine({{"serial", "dev2"}, {"refclock_reads", c.settlesAtRead}});
    makeModule();
    start();
    if (c.timesOut) {
      ASSERT_TRUE(waitGroupGivenUp());
      EXPECT_EQ(message(), "Timeout while waiting for extclock to be ready.");
      EXPECT_EQ(readsOf(sirelClockStatus), 102u);
      EXPECT_TRUE(setsOf("/dev1/system/clocks/referenceclock/source").empty());
    } else {
      ASSERT_TRUE(waitMessage("Synchronization done. Monitoring...")) << message();
      EXPECT_EQ(setsOf("/dev1/system/clocks/referenceclock/source"), std::vector<int64_t>{1});
    }
    dropModule();
  }
}

TEST_F(SirelSyncFixture, ExternalClockWaitGivesUpAtItsTwoHundredAndSecondCallNamingTheDevice) {
  engine({{"serial", "dev2"}, {"extclk_locks", false}});
  makeModule();
  start();
  ASSERT_TRUE(waitGroupGivenUp());
  EXPECT_EQ(message(), "Timeout during external lock wait. The following device(s) did not lock in time:\n"
                       "Device dev2");
  // 201 checks, and one more for the list of devices.
  EXPECT_EQ(readsOf("/dev2/system/clocks/referenceclock/source"), 202u);
  EXPECT_EQ(setsOf("/dev1/raw/system/mds/mode").back(), 0) << "stopped";
}

TEST_F(SirelSyncFixture, AClosingPulseThatReachesNoDeviceLetsTheSearchPass) {
  simulator.call("mds_ring", {{"receivers", {{"dev2", nlohmann::json::array()}}}});
  makeModule();
  start();
  ASSERT_TRUE(waitMessage("Synchronization done. Monitoring...")) << message();
  EXPECT_EQ(setsOf("/dev2/raw/mds/index"), std::vector<int64_t>{1});
}

TEST(OndraHardwareRevisions, OnlyMixedRevisionsWithAnOldOneAreWarnedOf) {
  const std::string oneOfTwo =
      "\nWarning: found 1 out of 2 devices with hardware revision < 1.4. Degraded precision is expected.";
  struct Case {
    std::vector<std::string> revisions;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {{"1.4", "1.4"}, ""},
      {{"1.3", "1.4"}, oneOfTwo},
      {{"1.3", "1.3"}, ""},
      {{"1.10", "1.4"}, ""},
      {{"2", "1.4"}, oneOfTwo},
      {{"2.0", "1.4"}, ""},
      // Adjacent dots count as one.
      {{"1..3", "1.4"}, oneOfTwo},
      // The conversion reads a leading number and refuses anything else.
      {{"1.4x", "1.4"}, ""},
      {{"a.4", "1.4"}, oneOfTwo},
      {{"99999999999.1", "1.4"}, oneOfTwo},
      {{"", "1.4"}, oneOfTwo},
      {{"0.9", "1.3", "1.4"},
       "\nWarning: found 2 out of 3 devices with hardware revision < 1.4. Degraded "
       "precision is expected."},
      // Equal neighbours only: the first and the last differ.
      {{"1.3", "1.3", "1.4", "1.4"},
       "\nWarning: found 2 out of 4 devices with hardware revision < 1.4. "
       "Degraded precision is expected."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(impl::checkHardwareRevisions(c.revisions), c.warning) << c.revisions.front();
  }
}

} // namespace
} // namespace testing
} // namespace vextro
