// Subscriptions and node lists against the data-server simulator.

#include "QVException.hpp"
#include "SimulatorConnection.hpp"

#include <gtest/gtest.h>

using namespace vextro;
using namespace vextro::testing;
using nlohmann::json;

namespace {

class Lists : public ::testing::Test {
protected:
  // Asks the simulator, not the client, so the tests see what has really reached the server. at(0)
  // throws if there is no session.
  json subscriptions() { return sim.simulator.call("sessions").at(0).at("subscriptions"); }

  SimulatorConnection sim;
  // Bound to a member of sim, which therefore has to be declared first.
  ConnectionStateImpl& connection = sim.connection;
};

} // namespace

TEST_F(Lists, SubscribeAndUnsubscribe) {
  connection.subscribe(demod, true);
  EXPECT_EQ(subscriptions(), json::array({demod}));
  connection.subscribe(demod, false);
  EXPECT_EQ(subscriptions(), json::array());
  // Checked before the failing subscription below, which would add another entry to the list.
  EXPECT_EQ(sim.receivedTypes(), (std::vector<int>{MSG_SUBSCRIBE, MSG_UNSUBSCRIBE}));
  try {
    connection.subscribe("/dev8/nothing", true);
    FAIL() << "no exception";
  } catch (const QVAPIServerException& e) {
    EXPECT_EQ(e.getStatusCode(), 0x4003);
  }
}

TEST_F(Lists, AsynchronousSubscriptionCarriesTheCallerTagAndWaitsForNothing) {
  // The reply is held back for half a second. A call that waited for it would return only after
  // the simulator had logged it as sent, and the loop below would find it.
  sim.simulator.inject("delay", {{"msg_type", MSG_SUBSCRIBE_ASYNC}, {"delay", 0.5}});
  EXPECT_TRUE(connection.subscribeAsync(demod, true, 0xABCDEF01));
  for (const json& record : sim.simulator.sent(-1, MSG_DATA)) {
    EXPECT_NE(record.at("fields").at("value_type"), VT_ASYNC_REPLY) << "returned before the reply was sent";
  }
  EXPECT_TRUE(connection.subscribeAsync(demod, false, 9));
  // Nothing waited for a reply, so the last request may still be on its way when the call returns.
  sim.simulator.waitBlock(MSG_UNSUBSCRIBE_ASYNC);
  const json blocks = sim.simulator.call("received", {{"raw", false}});
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[1].at("type"), MSG_SUBSCRIBE_ASYNC);
  // The tag of the block stays 0; the caller's tag travels inside the payload.
  EXPECT_EQ(blocks[1].at("tag"), 0);
  EXPECT_EQ(blocks[1].at("fields").at("caller_tag"), 0xABCDEF01u);
  EXPECT_EQ(blocks[2].at("type"), MSG_UNSUBSCRIBE_ASYNC);
  EXPECT_EQ(blocks[2].at("fields").at("caller_tag"), 9);
}

// Without flags the children come back as bare names. With the flags 1, 2 and 4 combined to 7 the
// result is full paths down to the leaves. An unknown path gives an empty list, not an error.
TEST_F(Lists, NodeListsSplitIntoPaths) {
  EXPECT_EQ(connection.listNodes("/dev8/oscs", 0), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(connection.listNodes("/dev8/oscs", 0x1 | 0x2 | 0x4),
            (std::vector<std::string>{"/DEV8/OSCS/0/FREQ", "/DEV8/OSCS/1/FREQ"}));
  EXPECT_TRUE(connection.listNodes("/dev8/nothing", 0).empty());
  // Index 1 is the second list request, the one sent with the flags.
  const json request = sim.received(MSG_LIST_NODES).at(1);
  EXPECT_EQ(request.at("fields").at("flags"), 7);
}

TEST_F(Lists, LegacyListIsOneTextWithoutTheLastLineFeed) {
  // Two 2-byte paths, each followed by a line feed, and the NUL.
  const std::vector<uint8_t> reply = {'a', 'b', '\n', 'c', 'd', '\n', 0};
  // Three times, for the three list calls that follow. The fourth, for "/dev8/nothing", gets the
  // simulator's own answer.
  sim.simulator.inject("blocks", {{"msg_type", MSG_LIST_NODES},
                                  {"times", 3},
                                  {"blocks", json::array({block(MSG_LIST_NODES_REPLY, reply)})}});
  EXPECT_EQ(connection.listNodes("/x", 0), (std::vector<std::string>{"ab", "cd"}));
  char buffer[8];
  // Filled with a visible character, so a terminating NUL must come from the call and is not there
  // by chance.
  std::memset(buffer, 'x', sizeof buffer);
  connection.listNodesLegacy("/x", buffer, 7, 0);
  EXPECT_EQ(std::string(buffer), "ab\ncd");
  // The size needed is that of the reply before its last line feed is dropped: "ab", "cd", two
  // line feeds and the NUL make 7 bytes, so 6 are refused.
  EXPECT_THROW(connection.listNodesLegacy("/x", buffer, 6, 0), QVAPILengthException);

  // One byte is enough for an empty list, which is just the NUL.
  connection.listNodesLegacy("/dev8/nothing", buffer, 1, 0);
  EXPECT_EQ(std::string(buffer), "");
}

TEST_F(Lists, PathListIsRefusedBeforeAnythingIsSent) {
  // The last call uses a connection that was never opened and must raise the same error, so the
  // path is checked before the connection is.
  for (const auto& call :
       std::vector<std::function<void()>>{[&] { connection.listNodes("/a,/b", 0); },
                                          [&] {
                                            char buffer[16];
                                            connection.listNodesLegacy("/a,/b", buffer, sizeof buffer, 0);
                                          },
                                          [] { ConnectionStateImpl().listNodes("/a,/b", 0); }}) {
    try {
      call();
      FAIL() << "no exception";
    } catch (const QVAPIException& e) {
      EXPECT_EQ(std::string(e.what()), "Multiple path expressions are not allowed in listNodes().");
      EXPECT_EQ(e.getStatusCode(), 0x801C);
    }
  }
  EXPECT_TRUE(sim.receivedTypes().empty());
}

// Unlike listNodes(), the JSON variant accepts several paths separated by commas and leaves
// splitting them to the server.
TEST_F(Lists, JsonListPassesThePathOnUnchanged) {
  const json doc = json::parse(connection.listNodesJSON("/dev8/oscs", 0x1));
  EXPECT_EQ(doc.size(), 2u);
  EXPECT_EQ(doc.at("/DEV8/OSCS/0/FREQ").at("Unit"), "Hz");
  connection.listNodesJSON("/dev8/oscs/0/freq,/dev8/oscs/1/freq", 0);
  EXPECT_EQ(sim.received(MSG_LIST_NODES_JSON).at(1).at("path"), "/dev8/oscs/0/freq,/dev8/oscs/1/freq");
  sim.simulator.inject("blocks", {{"msg_type", MSG_LIST_NODES_JSON},
                                  {"blocks", json::array({block(MSG_LIST_NODES_JSON_REPLY)})}});
  // A reply without payload gives an empty string and no exception.
  EXPECT_EQ(connection.listNodesJSON("/dev8", 0), "");
  sim.simulator.injectError(MSG_LIST_NODES_JSON, 0x801C);
  EXPECT_THROW(connection.listNodesJSON("/dev8", 0), QVAPIServerException);
}

// Level 1 is used because this server kind refuses higher ones. The calls return false to tell the
// caller that no asynchronous reply will follow, and the synchronous message types go out instead.
TEST(LegacyLists, AsynchronousRequestsAreCarriedOutSynchronously) {
  SimulatorConnection sim({"--kind", "qvServer"}, QV_API_LEVEL1);
  ASSERT_TRUE(sim.connection.isTarvoServer());
  EXPECT_FALSE(sim.connection.subscribeAsync(demod, true, 5));
  EXPECT_FALSE(sim.connection.getValueAsPollDataAsync("/dev8/oscs/0/freq", 6));
  EXPECT_EQ(sim.receivedTypes(), (std::vector<int>{MSG_SUBSCRIBE, MSG_GET_AS_POLL_DATA}));
  EXPECT_EQ(sim.simulator.call("sessions").at(0).at("subscriptions"), json::array({demod}));
}
