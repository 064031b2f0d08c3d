// The high-level get of node trees against the data-server simulator.

#include "CoreConnection/ConnectionNodeGet.hpp"
#include "CoreNode/qvData.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"
#include "SimulatorProcess.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

using namespace vextro;
using namespace vextro::testing;
using nlohmann::json;

namespace {

// Runs getNodes over a live connection to a simulator process and compares the returned nodes, the
// requests the simulator received and the log. The helpers build binary records and wrap them as
// hex blocks, which a test injects before its get so that the answer to MSG_GET_NODES takes the
// wanted shape. The fixture gives a test its own simulator, connection and event buffer. Several
// tests finish with a further request to show that a failed get leaves the connection usable.
template <typename T> std::vector<uint8_t> bytesOf(T value) {
  std::vector<uint8_t> out(sizeof value);
  std::memcpy(out.data(), &value, sizeof value);
  return out;
}

/// A data record of one untimed double.
std::vector<uint8_t> doubleRecord(const std::string& path, double value) {
  // The layout is a 16-bit type, a 32-bit 1, a 16-bit path length, the path without a terminator
  // and the 8-byte value. For /dev8/a that makes 2 + 4 + 2 + 7 + 8 = 23 bytes.
  std::vector<uint8_t> out = bytesOf(uint16_t(VT_DOUBLE));
  for (const auto& part : {bytesOf(uint32_t(1)), bytesOf(uint16_t(path.size())),
                           std::vector<uint8_t>(path.begin(), path.end()), bytesOf(value)}) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// JSON cannot hold raw bytes, so the payload travels as hex. Blocks such as MSG_GET_NODES_END
// carry none and use the default.
json block(int type, const std::vector<uint8_t>& payload = {}) {
  return {{"type", type}, {"payload", SimulatorProcess::toHex(payload)}};
}

// Joins the samples of all chunks in order, so the way they were split does not matter. The node
// must hold CoreDouble data, because the cast gives null for another type.
std::vector<double> values(const qvNode::Ptr_t& node) {
  std::vector<double> out;
  for (const auto& chunk : std::dynamic_pointer_cast<qvData<CoreDouble>>(node)->chunks()) {
    for (const CoreDouble& sample : chunk->samples) {
      out.push_back(sample.value);
    }
  }
  return out;
}

class NodeGet : public ::testing::Test {
protected:
  void SetUp() override {
    connection.connect("127.0.0.1", simulator.port(), QV_API_LEVEL6);
    simulator.waitSession();
    // A fatal failure in SetUp keeps the test body from running against a server that lacks this
    // request.
    ASSERT_TRUE(connection.supportsHighLevelGet());
  }

  std::vector<qvNode::Ptr_t> get(const std::string& path, uint32_t flags = 0) {
    return getNodes(connection, path, flags, *event);
  }

  // Members are destroyed in reverse order, so the connection goes before the simulator it talks
  // to.
  SimulatorProcess simulator;
  ConnectionStateImpl connection;
  std::unique_ptr<QVEvent> event = std::make_unique<QVEvent>();
};

} // namespace

TEST_F(NodeGet, OneNodePerPathInArrivalOrder) {
  const auto nodes = get("/dev8/oscs", 0x10000);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0]->origin(), "/dev8/oscs/0/freq");
  EXPECT_EQ(nodes[1]->origin(), "/dev8/oscs/1/freq");
  EXPECT_EQ(nodes[0]->lastValue(), 100e3);
  EXPECT_EQ(nodes[1]->lastValue(), 200e3);
  const json request = simulator.call("received", {{"type", MSG_GET_NODES}, {"raw", false}}).at(0);
  EXPECT_EQ(request.at("path"), "/dev8/oscs");
  EXPECT_EQ(request.at("fields").at("flags"), 0x10000);
  // A path that matches nothing gives an empty result, not an exception.
  EXPECT_TRUE(get("/dev8/nothing").empty());
}

TEST_F(NodeGet, RequestAfterTag65535UsesTag1) {
  // Each call uses up a tag, so the loop ends with 65535 just taken. A 16-bit tag would then wrap
  // to 0, which the next request has to skip.
  while (connection.engine().nextReplyTag() != 0xFFFF) {
  }
  EXPECT_EQ(get("/dev8/oscs").size(), 2u);
  const json request = simulator.call("received", {{"type", MSG_GET_NODES}, {"raw", false}}).at(0);
  EXPECT_EQ(request.at("tag"), 1);
}

TEST_F(NodeGet, InterleavedAnswersAreCollectedPerPath) {
  // The third record spells the first path in capitals and follows a record of another node. It
  // must still join /dev8/a, which then holds 1.0 and 3.0, while the nodes keep the order in which
  // their paths first appeared.
  simulator.inject("blocks", {{"msg_type", MSG_GET_NODES},
                              {"blocks", json::array({block(MSG_GET_NODES_REPLY, bytesOf(uint32_t(2))),
                                                      block(MSG_DATA, doubleRecord("/dev8/a", 1.0)),
                                                      block(MSG_DATA, doubleRecord("/dev8/b", 2.0)),
                                                      block(MSG_DATA, doubleRecord("/DEV8/A", 3.0)),
                                                      block(MSG_GET_NODES_END)})}});
  const auto nodes = get("/dev8");
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0]->origin(), "/dev8/a");
  EXPECT_EQ(values(nodes[0]), (std::vector<double>{1.0, 3.0}));
  EXPECT_EQ(nodes[1]->origin(), "/dev8/b");
  EXPECT_EQ(values(nodes[1]), (std::vector<double>{2.0}));
}

TEST_F(NodeGet, EmptyAnswer) {
  simulator.inject("blocks", {{"msg_type", MSG_GET_NODES},
                              {"blocks", json::array({block(MSG_GET_NODES_REPLY, bytesOf(uint32_t(0))),
                                                      block(MSG_GET_NODES_END)})}});
  EXPECT_TRUE(get("/dev8").empty());
}

TEST_F(NodeGet, HeaderCountOnlySizesTheResult) {
  // A corrupted count must not reserve room for four billion nodes.
  simulator.inject(
      "blocks",
      {{"msg_type", MSG_GET_NODES},
       {"blocks", json::array({block(MSG_GET_NODES_REPLY, bytesOf(uint32_t(0xFFFFFFFF))),
                               block(MSG_DATA, doubleRecord("/dev8/a", 1.0)), block(MSG_GET_NODES_END)})}});
  const auto nodes = get("/dev8");
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(values(nodes[0]), (std::vector<double>{1.0}));
}

TEST_F(NodeGet, FailedNodesAreLoggedAndRaisedAfterTheWholeAnswer) {
  // One of the two leaves fails. Its code 0x4003 appears in the log in decimal, as 16387.
  simulator.inject("node_error", {{"msg_type", MSG_GET_NODES}, {"node", "/dev8/oscs/1"}, {"code", 0x4003}});
  LogCapture log(logging::trace);
  EXPECT_EQ(thrownMessage([&] { get("/dev8/oscs"); }),
            "Getting one or more nodes from the data server failed. Refer to "
            "the log file for a list of the nodes that failed.");
  EXPECT_EQ(log.count("Getting node '/dev8/oscs/1/freq' failed with error 16387."), 1u);
  // The exception has to wait for the end block, since records left unread would still be queued
  // when the next get starts.
  for (const auto& record : connection.engine().receiveQueue()) {
    EXPECT_TRUE(record.isConsumed()) << "the end of the answer was read";
  }
  EXPECT_EQ(get("/dev8/oscs").size(), 2u);
}

TEST_F(NodeGet, RefusalsAndForeignRecords) {
  struct Case {
    json fault;
    std::string message;
  };
  // The cases fail at different points: an error instead of an answer (0x801C is 32796), a reply
  // of the wrong type, and a valid header followed by a block that does not belong to the answer.
  const std::vector<Case> cases = {
      {{{"action", "error"}, {"code", 0x801C}},
       "QVAPIServerException with status code: 32796. Command or provided arguments combination is not "
       "supported within the context."},
      {{{"action", "reply_type"}, {"type", MSG_GET_REPLY}},
       "QVAPICommandException with status code: 32782. Command failed internally."},
      {{{"action", "blocks"},
        {"blocks", json::array({block(MSG_GET_NODES_REPLY, bytesOf(uint32_t(1))), block(MSG_SET_REPLY)})}},
       "Unexpected message from the data server while getting node data."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault.dump());
    json fault = c.fault;
    fault["msg_type"] = MSG_GET_NODES;
    simulator.call("inject", fault);
    EXPECT_EQ(thrownMessage([&] { get("/dev8/oscs"); }), c.message);
  }
  EXPECT_EQ(get("/dev8/oscs").size(), 2u);
}

TEST_F(NodeGet, NodeErrorsOfAnAbandonedAnswerDoNotFailTheNextRequest) {
  // The 256-character path makes the get throw at the first record, and no end block has been sent
  // by then, so the answer stays open.
  simulator.inject("blocks",
                   {{"msg_type", MSG_GET_NODES},
                    {"blocks", json::array({block(MSG_GET_NODES_REPLY, bytesOf(uint32_t(2))),
                                            block(MSG_DATA, doubleRecord(std::string(256, 'p'), 1.0))})}});
  EXPECT_EQ(thrownMessage([&] { get("/dev8"); }),
            "The node path contained in the message sequence is too large.");

  // The rest of the answer comes after the call gave up.
  const int tag = simulator.waitBlock(MSG_GET_NODES).at("tag").get<int>();
  const std::string failing = "/dev8/b";
  // The payload is a 16-bit code, a 16-bit path length and the path: 2 + 2 + 7 = 11 bytes for
  // /dev8/b.
  std::vector<uint8_t> nodeError = bytesOf(uint16_t(0x4003));
  for (const auto& part :
       {bytesOf(uint16_t(failing.size())), std::vector<uint8_t>(failing.begin(), failing.end())}) {
    nodeError.insert(nodeError.end(), part.begin(), part.end());
  }
  simulator.call("send_block",
                 {{"type", MSG_ERROR}, {"tag", tag}, {"payload", SimulatorProcess::toHex(nodeError)}});
  simulator.call("send_block", {{"type", MSG_GET_NODES_END}, {"tag", tag}});
  const auto& queue = connection.engine().receiveQueue();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits until the late end block is queued. Without this, sync could finish before the node
  // error arrives and the test would prove nothing.
  while (std::none_of(queue.begin(), queue.end(),
                      [](const auto& r) { return r.messageType == MSG_GET_NODES_END; }) &&
         std::chrono::steady_clock::now() < end) {
    connection.engine().pump();
  }
  // An exception here fails the test: the error of /dev8/b belongs to the abandoned get, not to
  // this request.
  connection.sync();
}

TEST_F(NodeGet, HeaderTimeOutQueuesACancelUnderAFreshTag) {
  // The delay of 20 s is meant to outlast the wait for the header.
  simulator.inject("delay", {{"msg_type", MSG_GET_NODES}, {"delay", 20.0}});
  EXPECT_THROW(get("/dev8/oscs"), QVAPITimeoutException);
  connection.sync();
  const json blocks = simulator.call("received", {{"raw", false}});
  ASSERT_EQ(blocks.size(), 4u);
  // Block 0 precedes the get. The cancel takes the next tag for itself and names the old one in
  // cancel_tag, so a request with tag 2 would be followed by a cancel with tag 3 and a sync with
  // tag 4.
  const int requestTag = blocks[1].at("tag").get<int>();
  EXPECT_EQ(blocks[1].at("type"), MSG_GET_NODES);
  EXPECT_EQ(blocks[2].at("type"), MSG_GET_NODES_CANCEL);
  EXPECT_EQ(blocks[2].at("tag"), requestTag + 1);
  EXPECT_EQ(blocks[2].at("fields"), (json{{"marker", 1}, {"cancel_tag", requestTag}}));
  EXPECT_EQ(blocks[3].at("type"), MSG_SYNC);
  EXPECT_EQ(blocks[3].at("tag"), requestTag + 2);
}
