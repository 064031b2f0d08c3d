// The core server's lifecycle against the simulator: connecting with the
// revision check and the usage event, replacing the implementation,
// reconnecting, device connects, the last-error text and the build texts.

#include "SimulatedCoreServer.hpp"

#include "BuildVersion.hpp"
#include "ConnectionStateImpl.hpp"
#include "CoreServer/ApiClientName.hpp"
#include "CoreServer/CoreServerImpl.hpp"
#include "QVException.hpp"
#include "ThrownMessage.hpp"
#include "UsageEvent.hpp"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/regex.hpp>

#include <array>
#include <cstring>

namespace vextro {
namespace testing {
namespace {

// Both cases open a session; the revision decides whether it survives. 15728 lies one below the
// limit, so createImpl throws and leaves the server without a connection, while 15729 is the first
// value accepted.
TEST(CoreServerConnect, TheServerRevisionMustReachTheMinimum) {
  struct Case {
    int revision;
    bool accepted;
  };
  // The node is checked, not the revision of the hello line (which the
  // connection checks against a minimum of its own).
  for (const Case& c : {Case{15728, false}, Case{15729, true}}) {
    SimulatorProcess simulator;
    // Must be set before createImpl, which reads the node while it connects.
    simulator.call("set_node", {{"path", "/qv/about/revision"}, {"value", c.revision}});
    CoreServer server;
    if (c.accepted) {
      server.createImpl("127.0.0.1", simulator.port(), 6);
      EXPECT_NO_THROW(server.sync());
      continue;
    }
    EXPECT_EQ(thrownMessage([&] { server.createImpl("127.0.0.1", simulator.port(), 6); }),
              "The revision of qvServer is smaller than 15729. Please update the Valtor Instruments qvServer.");
    // The refused create had already opened a session, so its id can be fetched here; waiting for
    // its close shows that the failure leaves no connection behind.
    simulator.call("wait_closed", {{"session", simulator.waitSession()}});
    EXPECT_EQ(thrownMessage([&] { server.sync(); }), "No data server connection has been created.");
  }
}

// Level 0 is expected as "apiLevel_1" and level 6 as "apiLevel_6". The whole list is compared, so
// a second event at creation would fail the test too.
TEST(CoreServerConnect, TheApiLevelUsageEventNamesTheLevelZeroCountingAsOne) {
  for (uint32_t level : {0u, 6u}) {
    SimulatedCoreServer s({}, level);
    const std::string expected = "{\"apiLevel_" + std::to_string(level == 0 ? 1 : level) + "\":\"open\"}";
    EXPECT_EQ(s.usageEvents(), std::vector<std::string>{expected});
  }
}

TEST(CoreServerConnect, AFailedCreateKeepsTheServerAndASuccessfulOneReplacesIt) {
  SimulatedCoreServer s;
  SimulatorProcess other;
  // Nothing is expected to listen on port 1, so the create fails. The read that follows still gets
  // 70000 from the first simulator, which proves the old implementation was kept.
  EXPECT_THROW(s.server.createImpl("127.0.0.1", 1, 6), QVException);
  int64_t revision = 0;
  s.server.getInt("/qv/about/revision", revision);
  EXPECT_EQ(revision, 70000);

  // 80000 differs from the first simulator's 70000, so the later read tells which server answers,
  // and it is high enough to pass the minimum revision check.
  other.call("set_node", {{"path", "/qv/about/revision"}, {"value", 80000}});
  s.server.createImpl("127.0.0.1", other.port(), 6);
  s.simulator.call("wait_closed", {{"session", s.serverSession}});
  s.server.getInt("/qv/about/revision", revision);
  EXPECT_EQ(revision, 80000);
}

TEST(CoreServerConnect, DisconnectAndConnectAgain) {
  SimulatedCoreServer s;
  s.server.disconnect();
  s.simulator.call("wait_closed", {{"session", s.serverSession}});
  EXPECT_THROW(s.server.sync(), QVException);
  s.server.connect();
  // The new session id has to replace the old one, because the query for received MSG_GET messages
  // below filters by it.
  s.serverSession = s.simulator.waitSession(5.0, 2);
  s.server.sync();
  s.server.connect();
  // The simulator still lists the closed session: one entry from the creation and one from the
  // reconnect make 2, so the second connect() added none.
  EXPECT_EQ(s.simulator.call("sessions").size(), 2u) << "connecting while connected opens nothing";
  EXPECT_TRUE(s.usageEvents().empty()) << "reconnecting sends no usage event";
  EXPECT_EQ(s.simulator.call("received", {{"type", MSG_GET}, {"session", s.serverSession}}).size(), 0u)
      << "nor checks the revision again";
}

// Module creations are reported under the device known at that time. The failed connect to dev77
// leaves it at "UnknownDevice"; after dev9 connects, the failed PCIe connect to dev8 neither sends
// an event nor displaces dev9.
TEST(CoreServerConnect, DeviceConnectsNameTheDeviceInLaterUsageEvents) {
  // The first client name set wins and later calls are ignored, so this test relies on no other
  // name having been set earlier in the process.
  setApiClientName("Python");
  setApiClientName("Other");
  EXPECT_EQ(apiClientName(), "Python");
  SimulatedCoreServer s({"--devices", "dev8,dev9"});
  EXPECT_THROW(s.server.connectDevice("dev77", "1GbE", ""), QVException);
  s.createTestModule();
  s.server.connectDevice("dev9", "1GbE", "");
  EXPECT_THROW(s.server.connectDevice("dev8", "PCIe", ""), QVException);
  s.createTestModule();
  const std::vector<std::string> expected = {
      "{\"apiLevel_6\":\"open\"}",
      usageCountName("UnknownDevice", "Python", 11, 0),
      usageCountName("dev9", "Python", 37, 0),
      usageCountName("dev9", "Python", 11, 0),
  };
  EXPECT_EQ(s.usageEvents(), expected);
  // The expected texts come from usageCountName itself, so the comparison above could not notice a
  // wrong module name in them; this check can.
  EXPECT_NE(expected[1].find("SweeperModule"), std::string::npos);
}

// A fixed time pins the exact format: 2019-05-23 14:15:03 gives "20190523_141503". The server's
// own name depends on the current time, so only its length and prefix are compared.
TEST(CoreServerConnect, DefaultSessionNamesCarryTheLocalTime) {
  const boost::posix_time::ptime time(boost::gregorian::date(2019, 5, 23), boost::posix_time::time_duration(14, 15, 3));
  EXPECT_EQ(defaultSessionName(time), "session_20190523_141503_00");
  SimulatedCoreServer s;
  s.createTestModule();
  const std::string session =
      TestModules::instance().created(TestModules::instance().count() - 1)->arguments.sessionName;
  EXPECT_EQ(session.size(), std::string("session_20190523_141503_00").size()) << session;
  EXPECT_EQ(session.rfind("session_", 0), 0u) << "a server made for host and port dates its session too";
}

TEST(CoreServerLastError, TheTextIsCopiedCutAndTerminated) {
  CoreServer server;
  const std::string text = "0123456789";
  server.setLastError(text);
  std::array<char, 4096> large;
  large.fill('x');
  server.getLastError(large.data(), 4096);
  EXPECT_EQ(std::string(large.data()), text);
  // The text fills indices 0 to 9; everything from index 10 to the end of the buffer is expected
  // to be zeroed, not just the one terminator.
  EXPECT_TRUE(std::all_of(large.begin() + 10, large.end(), [](char c) { return c == '\0'; }));

  struct Case {
    uint32_t size;
    const char* kept;
    bool fits;
  };
  // Ten characters need 11 bytes with the terminator. Size 10 keeps nine characters and size 1
  // keeps none; both still end in a terminator although the call throws.
  for (const Case& c : {Case{11, "0123456789", true}, Case{10, "012345678", false}, Case{1, "", false}}) {
    std::array<char, 16> buffer;
    buffer.fill('x');
    if (c.fits) {
      EXPECT_NO_THROW(server.getLastError(buffer.data(), c.size));
    } else {
      EXPECT_THROW(server.getLastError(buffer.data(), c.size), QVAPILengthException) << c.size;
    }
    EXPECT_EQ(std::string(buffer.data()), c.kept);
    // The largest size is 11 and the array holds 16, so this index stays inside the array and
    // reads the first byte beyond the size passed.
    EXPECT_EQ(buffer[c.size], 'x') << "nothing written past the buffer";
  }
  // With size 0 there is no room even for a terminator, so the call has to throw without writing.
  std::array<char, 2> untouched = {'x', 'x'};
  EXPECT_THROW(server.getLastError(untouched.data(), 0), QVAPILengthException);
  EXPECT_EQ(untouched[0], 'x');
}

TEST(CoreServerBuild, VersionAndRevisionOfThisBuild) {
  EXPECT_TRUE(boost::regex_match(CoreServer::version(), boost::regex("[0-9]{2}\\.[0-9]{2}")));
  EXPECT_EQ(CoreServer::version(), buildRelease());
  EXPECT_EQ(CoreServer::revision(), clientBuildRevision());
}

TEST(CoreServerHelp, ServerNodesAreDescribedAsText) {
  SimulatedCoreServer s;
  std::string text = "old";
  s.server.help("/dev8/demods/0/rate", text);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test; it
  // also shows that the previous "old" was replaced rather than appended to.
  EXPECT_EQ(text.rfind("\n/DEV8/DEMODS/0/RATE\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nProperties: Read, Write, Setting\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nUnit: 1/s\n"), std::string::npos) << text;
  const auto request = s.simulator.call("received", {{"type", MSG_LIST_NODES_JSON}, {"raw", false}});
  EXPECT_EQ(request.back().at("fields").at("flags"), 7);
  // An unknown path is answered with a text instead of an exception, and that text again replaces
  // the earlier content.
  s.server.help("/dev8/nothing", text);
  EXPECT_EQ(text, "\nNo corresponding node has been found. \n");
}

} // namespace
} // namespace testing
} // namespace vextro
