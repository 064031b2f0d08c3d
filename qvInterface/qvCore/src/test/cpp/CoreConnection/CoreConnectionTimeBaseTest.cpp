// Time bases of node paths: read once per base path, cached, and refused
// when the server's value would give no finite time.

#include "CommandLog/CommandLogCodes.hpp"
#include "MessageCatalogue.hpp"
#include "QVException.hpp"
#include "SimulatedCoreConnection.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

namespace vextro {
namespace testing {
namespace {

TEST(CoreConnectionTimeBase, OneReadPerBasePath) {
  SimulatedCoreConnection c;
  c.logOn(LOG_GET_DOUBLE);
  EXPECT_DOUBLE_EQ(c.connection.getTimeBase("/dev8/demods/0/sample"), 1.0 / 60e6);
  // Another node of the same device: the base path is /dev8/ in both cases, so the cached value is
  // used and the single read below still holds.
  EXPECT_DOUBLE_EQ(c.connection.getTimeBase("/dev8/sigouts/0/on"), 1.0 / 60e6);
  EXPECT_EQ(c.received(MSG_GET, "/dev8/system/properties/timebase").size(), 1u);
  std::string entry;
  c.connection.takeLastLogEntry(entry);
  EXPECT_EQ(entry, "daq.getDouble('/dev8/system/properties/timebase')");

  c.simulator.setNode("/qv/clockbase", 1e9);
  // The server node holds a frequency and the result is its reciprocal: 1e9 gives 1e-9. A device's
  // node holds the time base itself.
  EXPECT_DOUBLE_EQ(c.connection.getTimeBase("/qv/about/revision"), 1e-9);
  EXPECT_DOUBLE_EQ(c.connection.getTimeBase("/session/x"), 1e-9);
  EXPECT_DOUBLE_EQ(c.connection.getTimeBase("/qv/other"), 1e-9);
  // Three calls, two reads: /qv/ and /session/ read the same node once each, and /qv/other finds
  // the value of the first call.
  EXPECT_EQ(c.received(MSG_GET, "/qv/clockbase").size(), 2u) << "/qv/ and /session/ are cached apart";

  c.simulator.call("add_device", {{"serial", "dev9"}, {"clockbase", 1.8e9}});
  EXPECT_DOUBLE_EQ(c.connection.getTimeBase("/DEV9/demods/0/sample"), 1.0 / 1.8e9);
  EXPECT_EQ(c.received(MSG_GET, "/DEV9/system/properties/timebase").size(), 1u);
  c.connection.getTimeBase("/dev9/demods/0/sample");
  // The spelling dev9 causes a read of its own after DEV9. The count is two because the
  // simulator's path filter matches both spellings.
  EXPECT_EQ(c.received(MSG_GET, "/dev9/system/properties/timebase").size(), 2u)
      << "the base path is cached as written";
}

TEST(CoreConnectionTimeBase, PathsWithoutBasePathAndFailedReads) {
  SimulatedCoreConnection c;
  // Having two parts is not enough: "foo" is no known kind of base. The next path fails for want
  // of a leading slash.
  EXPECT_EQ(thrownMessage([&] { c.connection.getTimeBase("/foo/bar"); }),
            "Could not extract base path from '/foo/bar'.");
  EXPECT_EQ(thrownMessage([&] { c.connection.getTimeBase("dev8/demods"); }),
            "Could not extract base path from 'dev8/demods'.");
  // Without a slash after the device there is no complete base path.
  EXPECT_THROW(c.connection.getTimeBase("/dev8"), QVAPIException);
  // Only "/qv/" exactly is the server: "/QV/" is read like a device.
  EXPECT_THROW(c.connection.getTimeBase("/QV/x"), QVAPINotFoundException);
  EXPECT_THROW(c.connection.getTimeBase("/QV/x"), QVAPINotFoundException);
  EXPECT_EQ(c.received(MSG_GET, "/QV/system/properties/timebase").size(), 2u) << "a failure caches nothing";
}

TEST(CoreConnectionTimeBase, ZeroOrNegativeBasesAreRefused) {
  SimulatedCoreConnection c;
  c.simulator.setNode("/dev8/system/properties/timebase", 0.0);
  // A zero base would put every tick at time 0, so it is refused, with the value and the node it
  // came from.
  EXPECT_EQ(thrownMessage([&] { c.connection.getTimeBase("/dev8/demods/0/sample"); }),
            "Invalid time base 0 read from '/dev8/system/properties/timebase'.");
  c.simulator.setNode("/qv/clockbase", -5.0);
  EXPECT_EQ(thrownMessage([&] { c.connection.getTimeBase("/qv/x"); }),
            "Invalid clock base -5 read from '/qv/clockbase'.");
  c.simulator.setNode("/qv/clockbase", 0.0);
  // A zero clock base has no finite reciprocal. For /session/ the message names /qv/clockbase, the
  // node that is really read.
  EXPECT_EQ(thrownMessage([&] { c.connection.getTimeBase("/session/x"); }),
            "Invalid clock base 0 read from '/qv/clockbase'.");
  c.simulator.setNode("/dev8/system/properties/timebase", 2e-9);
  // The refused zero was not cached, so the corrected value is read and used.
  EXPECT_DOUBLE_EQ(c.connection.getTimeBase("/dev8/demods/0/sample"), 2e-9);
}

} // namespace
} // namespace testing
} // namespace vextro
