// Program upload, usage events and the device check against the simulator.

#include "CommandLog/CommandLogCodes.hpp"
#include "MessageCatalogue.hpp"
#include "SimulatedCoreConnection.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iomanip>
#include <sstream>

namespace vextro {
namespace testing {
namespace {

using nlohmann::json;

/// A memory-image file of `size` bytes counting up from 0.
std::string writeImage(const TempDir& dir, const std::string& name, size_t size) {
  const std::string path = (dir.path() / name).string();
  // The stream is closed by its destructor on return, so the file is complete on disk before a
  // caller hands the path to programRT.
  std::ofstream out(path);
  for (size_t i = 0; i < size; ++i) {
    // The width applies to the next value alone and is set again for each byte, while hex and the
    // fill character persist. Values wrap after ff, and a line holds 16 bytes: size 20 gives 00 to
    // 0f, then 10 to 13 on a second line.
    out << std::hex << std::setw(2) << std::setfill('0') << (i & 0xFF) << (i % 16 == 15 ? "\n" : " ");
  }
  return path;
}

// The same byte sequence as writeImage without separators, two digits per byte, which is the form
// in which the simulator reports a received byte value. Both loops must count alike or the
// comparison in the test below fails.
std::string imageHex(size_t size) {
  std::ostringstream out;
  for (size_t i = 0; i < size; ++i) {
    out << std::hex << std::setw(2) << std::setfill('0') << (i & 0xFF);
  }
  return out.str();
}

TEST(CoreConnectionProgram, ImagesAreCheckedAgainstTheFreeMemory) {
  SimulatedCoreConnection c;
  c.simulator.call("add_device", {{"serial", "dev9"}, {"free_program_memory", 1000}});
  c.logOn(LOG_ALL);
  const std::string large = writeImage(c.dir, "large.mem", 2000);
  // 2000 bytes against 1000 free: the refusal names both sizes, and the empty list after it shows
  // that no part of the image was sent.
  EXPECT_EQ(thrownMessage([&] { c.connection.programRT("dev9", large); }),
            "Program is too large. Available RAM size 1000bytes, needed 2000bytes.");
  EXPECT_TRUE(c.received(MSG_SET_BYTES).empty());

  // An image of exactly the free size is still accepted, so the limit is inclusive.
  c.connection.programRT("dev9", writeImage(c.dir, "exact.mem", 1000));
  const json sets = c.received(MSG_SET_BYTES);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].at("path"), "/dev9/cpus/0/program");
  EXPECT_EQ(sets[0].at("fields").at("value"), imageHex(1000));
  const std::string log = c.log();
  // The getInt and the setByte go to the same node path. Bytes that are not printable appear in
  // the log as \x escapes.
  EXPECT_NE(log.find("daq.getInt('/dev9/cpus/0/program')\n"), std::string::npos);
  EXPECT_NE(log.find("daq.setByte('/dev9/cpus/0/program', '\\x00\\x01\\x02"), std::string::npos);
}

TEST(CoreConnectionProgram, FilesThatCannotBeReadAreRefusedBeforeAnythingIsSent) {
  SimulatedCoreConnection c;
  const std::string missing = (c.dir.path() / "missing.mem").string();
  const std::string bad = (c.dir.path() / "bad.mem").string();
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // programRT opens the file. "zz" is not a hex number and causes the syntax error.
  std::ofstream(bad) << "00 zz\n";
  // One byte more than the 65535 that are accepted at the end of this test.
  const std::string tooLong = writeImage(c.dir, "long.mem", 65536);
  const std::pair<std::string, std::string> cases[] = {
      {missing, "IO error."},
      {bad, "Syntax error in file."},
      {tooLong, "Too long file."},
  };
  for (const auto& [file, reason] : cases) {
    // The init capture copies the name because C++17 lambdas cannot capture a structured binding
    // directly.
    EXPECT_EQ(thrownMessage([&, file = file] { c.connection.programRT("dev8", file); }),
              "Can't read mem file " + file + ". " + reason);
  }
  // Not even a get went out, so the file is read and checked before the device is asked for its
  // free memory.
  EXPECT_TRUE(c.received(MSG_GET).empty());
  // The whole buffer is usable.
  c.connection.programRT("dev8", writeImage(c.dir, "full.mem", 65535));
  // Two hex digits per byte, so 65535 bytes arrive as 131070 characters.
  EXPECT_EQ(c.received(MSG_SET_BYTES).at(0).at("fields").at("value").get<std::string>().size(), 2 * 65535u);
}

TEST(CoreConnectionUsage, EventsGoToTheUsageNodeUnlogged) {
  SimulatedCoreConnection c;
  c.logOn(LOG_ALL);
  c.connection.sendUsageEvent("{\"apiLevel_6\":\"open\"}");
  c.connection.sendUsageEvent("{\"x\":\"open\"}");
  EXPECT_EQ(c.received(MSG_LIST_NODES).size(), 1u) << "the node is looked for once";
  const json sets = c.received(MSG_SET_BYTES);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].at("path"), "/QV/RAW/SYSTEM/USAGEEVENT");
  // The 21 characters of the first event as hex; the text is sent unchanged, with no terminating
  // NUL.
  EXPECT_EQ(sets[0].at("fields").at("value"), SimulatorProcess::toHex({'{', '"', 'a', 'p', 'i', 'L', 'e', 'v', 'e',
                                                                        'l', '_', '6', '"', ':', '"', 'o', 'p', 'e',
                                                                        'n', '"', '}'}));
  // The file header is written together with the first logged line, so an empty file proves that
  // neither the node search nor the sets reached the log, despite LOG_ALL.
  EXPECT_EQ(c.log(), "") << "not even the header";
  std::string entry;
  c.connection.takeLastLogEntry(entry);
  EXPECT_EQ(entry, "");
  c.connection.sync();
  EXPECT_NE(c.log(), "") << "logging is on again";
}

TEST(CoreConnectionUsage, WithoutTheNodeNothingIsSentAndTheListIsNotRepeated) {
  SimulatedCoreConnection c({"--no-usage-node"});
  c.connection.sendUsageEvent("{\"apiLevel_6\":\"open\"}");
  c.connection.sendUsageEvent("{\"apiLevel_6\":\"open\"}");
  c.connection.disconnect();
  c.connection.connect();
  // Waits until the simulator has seen the second session, so that the checks below do not look at
  // the first one.
  c.simulator.waitSession(5.0, 2);
  c.connection.sendUsageEvent("{\"apiLevel_6\":\"open\"}");
  // Three events over two sessions cause one listing, and it belongs to session 1: the negative
  // answer outlives a disconnect and a new connect.
  EXPECT_EQ(c.simulator.call("received", {{"type", MSG_LIST_NODES}, {"session", 1}, {"raw", false}}).size(), 1u);
  EXPECT_TRUE(c.received(MSG_LIST_NODES).empty());
  EXPECT_TRUE(c.received(MSG_SET_BYTES).empty());
}

TEST(CoreConnectionUsage, AFailedListingIsTriedAgainAndLoggingResumes) {
  SimulatedCoreConnection c;
  c.logOn(LOG_ALL);
  c.simulator.injectError(MSG_LIST_NODES, 0x8000);
  // The exception leaves sendUsageEvent while logging is suspended. The sync below is logged only
  // if the suspension is also undone on this path.
  EXPECT_THROW(c.connection.sendUsageEvent("{}"), QVAPIServerException);
  c.connection.sendUsageEvent("{}");
  // The failed listing is not remembered as an answer, so the second event lists again and is then
  // sent: two listings, one set.
  EXPECT_EQ(c.received(MSG_LIST_NODES).size(), 2u);
  EXPECT_EQ(c.received(MSG_SET_BYTES).size(), 1u);
  c.connection.sync();
  EXPECT_NE(c.log().find("daq.sync()"), std::string::npos);
}

TEST(CoreConnectionDevices, WholeDeviceNamesAreCompared) {
  SimulatedCoreConnection c;
  c.simulator.call("add_device", {{"serial", "dev12"}});
  c.simulator.call("add_device", {{"serial", "dev9"}, {"connected", false}});
  ASSERT_EQ(c.connection.getString("/qv/devices/connected"), "DEV12,DEV8");
  // "dev1" is a prefix of DEV12, "ev8" a suffix of DEV8 and the empty name part of any text, so a
  // plain substring search would wrongly accept them. dev9 is known to the server but not
  // connected. Case does not matter.
  const std::pair<const char*, bool> cases[] = {
      {"DEV8", true}, {"dev8", true}, {"dev12", true}, {"dev1", false}, {"dev9", false}, {"", false}, {"ev8", false},
  };
  c.logOn(LOG_GET_STRING);
  for (const auto& [device, connected] : cases) {
    EXPECT_EQ(c.connection.isDeviceConnected(device), connected) << device;
  }
  std::string entry;
  c.connection.takeLastLogEntry(entry);
  // The check reads the list through the logged getString, so it shows up under LOG_GET_STRING.
  EXPECT_EQ(entry, "daq.getString('/qv/devices/connected')");
}

TEST(CoreConnectionDevices, ALegacyServerConnectsEveryDevice) {
  SimulatedCoreConnection c({"--kind", "qvServer"}, QV_API_LEVEL1);
  // No such device was added. At level 1 the answer is true without a request, as the empty list
  // of gets shows.
  EXPECT_TRUE(c.connection.isDeviceConnected("dev4711"));
  EXPECT_TRUE(c.received(MSG_GET).empty());
}

} // namespace
} // namespace testing
} // namespace vextro
