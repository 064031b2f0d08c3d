// Node-tree gets against the simulator: the high-level get with its time
// bases and stamps, and the legacy get on data servers without it and on
// the legacy server, with its deadlines and what it leaves for poll.

#include "CommandLog/CommandLogCodes.hpp"
#include "CoreNode/SampleWire.hpp"
#include "CoreNode/qvData.hpp"
#include "LogCapture.hpp"
#include "MessageCatalogue.hpp"
#include "SimulatedCoreConnection.hpp"

#include <gtest/gtest.h>

#include <boost/algorithm/string/case_conv.hpp>

#include <chrono>

namespace vextro {
namespace testing {
namespace {

using nlohmann::json;

// Exercises the node-tree get of a whole core connection and checks both what it returns and what
// it sends. The high-level way puts all paths into one MSG_GET_NODES, while the legacy way first
// lists the leaves of each path and then requests them one by one. The options given to the
// simulator decide which way get takes; some tests call the legacy functions directly. Faults and
// extra records are set up before the get, because they must meet its requests or already be
// waiting.
std::vector<std::string> origins(const std::vector<qvNode::Ptr_t>& nodes) {
  std::vector<std::string> out;
  for (const auto& node : nodes) {
    out.push_back(node->origin());
  }
  return out;
}

/// Paths of the received requests of a type, in order.
std::vector<std::string> requestPaths(SimulatedCoreConnection& c, int type) {
  // Lower case makes the comparison independent of how the listing spells the paths.
  std::vector<std::string> out;
  for (const json& block : c.received(type)) {
    out.push_back(boost::algorithm::to_lower_copy(block.at("path").get<std::string>()));
  }
  return out;
}

TEST(CoreConnectionGet, HighLevelGetSetsTimeBasesAndStampsUntimedNodes) {
  SimulatedCoreConnection c;
  c.logOn(LOG_GET);
  // Both paths, one a branch and one a leaf, go out in a single request, and the nodes come back
  // in the order of the list.
  const auto nodes = c.connection.get("/dev8/oscs,/dev8/status/echoread", 0);
  ASSERT_EQ(origins(nodes), (std::vector<std::string>{"/dev8/oscs/0/freq", "/dev8/oscs/1/freq",
                                                      "/dev8/status/echoread"}));
  EXPECT_EQ(c.received(MSG_GET_NODES).size(), 1u);
  for (const auto& node : nodes) {
    EXPECT_DOUBLE_EQ(node->timeBase(), 1.0 / 60e6);
  }
  EXPECT_FALSE(nodes[2]->timestamped());
  // The value of echoread carries no timestamp of its own, so it is given the current one of its
  // device, which starts at 1.
  EXPECT_EQ(nodes[2]->lastTimestamp(), 1u) << "the device timestamp of a fresh connection";
  std::string entry;
  c.connection.takeLastLogEntry(entry);
  EXPECT_EQ(entry, "daq.get('/dev8/oscs,/dev8/status/echoread', 0)");
}

TEST(CoreConnectionGet, LegacyGetAsksForEveryLeafUnderItsOwnTag) {
  // With this revision get falls back to the legacy way, as the absence of MSG_GET_NODES below
  // confirms.
  SimulatedCoreConnection c({"--revision", "63299"});
  c.logOn(LOG_ALL);
  const auto nodes = c.connection.get("/dev8/oscs,/dev8/demods/0/order", 0);
  ASSERT_EQ(origins(nodes),
            (std::vector<std::string>{"/dev8/oscs/0/freq", "/dev8/oscs/1/freq", "/dev8/demods/0/order"}));
  EXPECT_EQ(nodes[0]->lastValue(), 100e3);
  EXPECT_EQ(nodes[2]->lastValue(), 4);
  EXPECT_DOUBLE_EQ(nodes[1]->timeBase(), 1.0 / 60e6);
  EXPECT_TRUE(c.received(MSG_GET_NODES).empty());
  const json lists = c.received(MSG_LIST_NODES);
  // One listing is made per path in the comma-separated list. The caller's flags of 0 go out as 7,
  // so the get adds bits of its own.
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].at("fields").at("flags"), 7);
  const json gets = c.received(MSG_GET_AS_POLL_DATA_ASYNC);
  ASSERT_EQ(gets.size(), 3u);
  // The tags count up from 1 in the order of the leaves, which lets a reply be matched to its
  // request.
  for (size_t i = 0; i < gets.size(); ++i) {
    EXPECT_EQ(gets[i].at("fields").at("caller_tag"), i + 1);
  }
  // Only the get itself is logged, not the listing it makes.
  const std::string log = c.log();
  // The text before the first command is cut off. The time base lookup does show up as a
  // getDouble, after the entry of the get.
  EXPECT_EQ(log.substr(log.find("daq.")), "daq.get('/dev8/oscs,/dev8/demods/0/order', 0)\n"
                                           "daq.getDouble('/dev8/system/properties/timebase')\n");

  // Many leaves: reading starts while requests are still being sent.
  const auto many = c.connection.get("/dev8/demods", 0x8);
  // The listing uses 0x8 | 7 = 15, the flags the get derives from 0x8, so both must count the same
  // leaves.
  EXPECT_EQ(many.size(), c.connection.listNodes("/dev8/demods", 0x8 | 7).size());
  EXPECT_GT(many.size(), 20u);
}

TEST(CoreConnectionGet, LegacyGetLeavesOutFailedNodes) {
  SimulatedCoreConnection c({"--revision", "63299"});
  LogCapture log(logging::warning);
  // The second leaf has tag 2, which the warning quotes along with the error code. The failure
  // costs this node alone: nothing is thrown and the first leaf is still returned.
  c.simulator.inject("error", {{"msg_type", MSG_GET_AS_POLL_DATA_ASYNC}, {"path", "/dev8/oscs/1/freq"}, {"code", 3}});
  const auto nodes = c.connection.getLegacy("/dev8/oscs", 0);
  EXPECT_EQ(origins(nodes), std::vector<std::string>{"/dev8/oscs/0/freq"});
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"Get: got error=3 reply for request with tag=2, cmd=6, path=/dev8/oscs/1/freq"});
}

TEST(CoreConnectionGet, LegacyGetGivesUpOnANodeThatNeverAnswers) {
  SimulatedCoreConnection c({"--revision", "63299"});
  LogCapture log(logging::warning);
  c.simulator.inject("drop", {{"msg_type", MSG_GET_AS_POLL_DATA_ASYNC}, {"path", "/dev8/oscs/1/freq"}});
  const auto start = std::chrono::steady_clock::now();
  const auto nodes = c.connection.getLegacy("/dev8/oscs", 0);
  // A dropped request brings no reply at all, so the get waits at least 10 s before it returns
  // what it has and names the missing path in a warning.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(origins(nodes), std::vector<std::string>{"/dev8/oscs/0/freq"});
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Unable to get node(s):\n/dev8/oscs/1/freq"});
}

TEST(CoreConnectionGet, LegacyGetLeavesOtherDataForPoll) {
  SimulatedCoreConnection c({"--revision", "63299"});
  LogCapture log(logging::error);
  // A tracked request of the connection whose reply comes during the get,
  // and a value of another path that is already waiting.
  c.connection.asyncGetAsEvent("/dev8/demods/0/rate");
  c.sendRecord("/dev8/sigouts/0/range", VT_DOUBLE, hexOf(2.5));
  const auto nodes = c.connection.getLegacy("/dev8/oscs/0/freq", 0);
  ASSERT_EQ(origins(nodes), std::vector<std::string>{"/dev8/oscs/0/freq"});
  CoreNodeTree tree;
  // The get must put records of other paths aside rather than drop them, so this poll still finds
  // both the reply's path and the 2.5.
  c.connection.poll(0.3, 50, tree, 0, 1);
  ASSERT_EQ(tree.count("/dev8/demods/0/rate"), 1u);
  ASSERT_EQ(tree.count("/dev8/sigouts/0/range"), 1u);
  EXPECT_EQ(tree.at("/dev8/sigouts/0/range")->lastValue(), 2.5);
  EXPECT_EQ(tree.at("/dev8/demods/0/rate")->lastValue(), 1000.0);
  // The reply was checked by the poll, so its request is no longer pending.
  EXPECT_TRUE(log.messages().empty()) << log.messages().front();
  // Command 6 and tag 1 repeat the request that was already answered. The error logged for it
  // proves that the poll removed the request from tracking.
  c.sendRecord("/dev8/x", VT_ASYNC_REPLY, hexOf(CoreAsyncReplyWire{0, 0, 6, 0, 1}));
  c.connection.poll(0.3, 50, tree, 0, 1);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"ASYNC: no request tracking with tag=1, cmd=6 on path '/dev8/x'."});
}

TEST(CoreConnectionGet, LegacyServerGetsSettingsOnlyAndSkipsSpecialNodes) {
  SimulatedCoreConnection c({"--kind", "qvServer"}, QV_API_LEVEL1);
  // Three listings but not three full sets of leaves: scopes/0/wave is listed and then not
  // requested, and echowrite is missing from the leaves of status.
  const auto nodes = c.connection.get("/dev8/status,/dev8/scopes/0/wave,/dev8/oscs/0/freq", 0x10);
  EXPECT_EQ(origins(nodes),
            (std::vector<std::string>{"/dev8/status/echoread", "/dev8/status/time", "/dev8/oscs/0/freq"}));
  const json lists = c.received(MSG_LIST_NODES);
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[0].at("fields").at("flags"), 7) << "only the settings-only bit is kept";
  EXPECT_EQ(requestPaths(c, MSG_GET_AS_POLL_DATA),
            (std::vector<std::string>{"/dev8/status/echoread", "/dev8/status/time", "/dev8/oscs/0/freq"}));
  // Of 0x8 | 0x10 only 0x8 survives, and 8 | 7 gives 15. In the call after it 0x10 is dropped as
  // well, which leaves 7.
  c.connection.get("/dev8/oscs/0/freq", 0x8 | 0x10);
  EXPECT_EQ(c.received(MSG_LIST_NODES).back().at("fields").at("flags"), 15);
  c.connection.getLegacySettingsOnly("/dev8/oscs/0/freq", 0x10);
  EXPECT_EQ(c.received(MSG_LIST_NODES).back().at("fields").at("flags"), 7);
}

TEST(CoreConnectionGet, OtherServersRequestTheSpecialNodes) {
  SimulatedCoreConnection c({"--revision", "63299"});
  const auto nodes = c.connection.getLegacy("/dev8/status", 0);
  // Here echowrite is requested too, unlike on the legacy server in the test before.
  EXPECT_EQ(requestPaths(c, MSG_GET_AS_POLL_DATA_ASYNC),
            (std::vector<std::string>{"/dev8/status/echoread", "/dev8/status/echowrite", "/dev8/status/time"}));
  EXPECT_EQ(nodes.size(), 3u);
}

} // namespace
} // namespace testing
} // namespace vextro
