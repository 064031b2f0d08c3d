// Device commands, synchronisation and transactions against the
// data-server simulator, on the data server and on the legacy server.

#include "LogCapture.hpp"
#include "QVException.hpp"
#include "SimulatorConnection.hpp"

#include <gtest/gtest.h>

using namespace vextro;
using namespace vextro::testing;
using nlohmann::json;

namespace {

class Commands : public ::testing::Test {
protected:
  SimulatorConnection sim{{"--log-stream-bytes"}};
  // Must stay declared after `sim`: members are initialised in declaration order, and this
  // reference is bound to a member of it.
  ConnectionStateImpl& connection = sim.connection;
};

// Counts the records with `tag` that are still waiting in the receive queue. Zero means that the
// reply was consumed or has already left the queue, so no later wait can trip over it.
size_t unconsumed(RequestEngine& engine, int tag) {
  size_t n = 0;
  for (const auto& record : engine.receiveQueue()) {
    n += !record.isConsumed() && record.replyTag == tag;
  }
  return n;
}

} // namespace

TEST_F(Commands, DevicesAreConnectedAndDisconnected) {
  sim.simulator.call("add_device", {{"serial", "dev9"}, {"connected", false}});
  connection.connectDevice("dev9", "1GbE", nullptr);
  // Connecting a device a second time is accepted. The null parameters of the first call go out as
  // an empty string, which the fields of the first block confirm below.
  connection.connectDevice("dev9", "", "opt=1");
  double value = 0;
  connection.getDoubleData("/dev9/oscs/0/freq", value);
  connection.disconnectDevice("dev9");
  // The device is gone after the disconnect, so its nodes are no longer found, although the same
  // get worked just before.
  EXPECT_THROW(connection.getDoubleData("/dev9/oscs/0/freq", value), QVAPINotFoundException);
  connection.update();

  const json connects = sim.received(MSG_CONNECT_DEVICE);
  ASSERT_EQ(connects.size(), 2u);
  EXPECT_EQ(connects[0].at("fields"), (json{{"serial", "dev9"}, {"interface", "1GbE"}, {"parameters", ""}}));
  EXPECT_EQ(connects[1].at("fields").at("parameters"), "opt=1");
  EXPECT_EQ(sim.received(MSG_DISCONNECT_DEVICE).at(0).at("fields").at("serial"), "dev9");
  // Twelve bytes are the block header alone: the update carries no payload.
  EXPECT_EQ(sim.received(MSG_UPDATE).at(0).at("length"), 12);

  try {
    connection.connectDevice("dev77", "", nullptr);
    FAIL() << "no exception";
  } catch (const QVAPIServerException& e) {
    EXPECT_EQ(e.getStatusCode(), 0x8014);
  }
  try {
    connection.disconnectDevice("dev77");
    FAIL() << "no exception";
  } catch (const QVAPIServerException& e) {
    EXPECT_EQ(e.getStatusCode(), 0x801B);
  }
}

TEST_F(Commands, SyncDropsEveryStreamedRecordReceivedBeforeItsReply) {
  connection.subscribe(demod, true);
  // At least one streamed record has to be received before the sync; otherwise there would be
  // nothing to drop and the test would prove nothing.
  ASSERT_TRUE(sim.pumpUntil([](const SessionRawSeqRD_t& r) { return r.messageType == MSG_DATA; }));
  connection.sync();
  const auto events =
      sim.pollAll(std::chrono::milliseconds(300), [](const auto& out) { return out.size() >= 20; });
  connection.subscribe(demod, false);
  ASSERT_GE(events.size(), 20u);

  // The blocks the simulator sent, in wire order: streamed records before
  // and after the sync reply.
  std::vector<std::vector<uint8_t>> before, after;
  bool replied = false;
  // The simulator's log of sent blocks gives the true wire order. The sync reply splits it in two,
  // and tag 0 picks the streamed records out from data that answers a request.
  for (const json& sent : sim.simulator.sent()) {
    if (sent.at("type") == MSG_SYNC_REPLY) {
      replied = true;
    } else if (sent.at("type") == MSG_DATA && sent.at("tag") == 0) {
      // The element data starts after the 12-byte block header, 8 bytes of value type (2), count
      // (4) and path length (2), and the path itself.
      const std::vector<uint8_t> raw = SimulatorProcess::fromHex(sent.at("raw").get<std::string>());
      (replied ? after : before)
          .push_back(std::vector<uint8_t>(raw.begin() + 12 + 8 + demod.size(), raw.end()));
    }
  }
  ASSERT_FALSE(before.empty());
  // More records may have been sent than were polled, since polling stops once 20 events are there
  // and the stream runs until the unsubscribe.
  ASSERT_GE(after.size(), events.size());
  // The comparison goes index by index from the first event, so one record left over from before
  // the reply would shift the rest and fail at index 0.
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].path, demod);
    EXPECT_TRUE(events[i].data == after[i]) << "the first polled records are those sent after the reply";
  }
}

TEST_F(Commands, EchoOnTheDataServerIsAPlainSync) {
  connection.echoDevice("dev1234");
  const json syncs = sim.received(MSG_SYNC);
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_EQ(syncs[0].at("length"), 12);
  // The sync needs a tag other than 0, because its reply is matched by that tag; 0 marks blocks
  // that no request waits for.
  EXPECT_NE(syncs[0].at("tag"), 0);
}

TEST_F(Commands, TransactionLeavesAsOneBatchAndReturnsOnItsEndReply) {
  sim.simulator.addNode("/dev8/test/text", "string", "");
  connection.beginTransaction();
  const double one = 1.5e3;
  const int64_t two = 2;
  const uint32_t three = 3;
  connection.setDoubleData(freq, &one, ConnectionState::SET_MODE_TRANSACTION);
  connection.setIntegerData("/dev8/demods/0/order", &two, ConnectionState::SET_MODE_TRANSACTION);
  connection.setBinaryData("/dev8/test/text", reinterpret_cast<const uint8_t*>("xyz"), &three, 0,
                           ConnectionState::SET_MODE_TRANSACTION);
  // In transaction mode the sets, and even the start of the transaction, stay in the send queue
  // until endTransaction flushes them.
  EXPECT_TRUE(sim.receivedTypes().empty()) << "nothing leaves before the end";
  connection.endTransaction();

  const json blocks = sim.simulator.call("received", {{"raw", false}});
  // Six blocks, but only five types below: receivedTypes() leaves out the first block, so the
  // start of the transaction is blocks[1] and its end is blocks[5].
  ASSERT_EQ(blocks.size(), 6u);
  const std::vector<int> types = sim.receivedTypes();
  EXPECT_EQ(types, (std::vector<int>{MSG_TRANSACTION, MSG_SET_DOUBLE, MSG_SET_INTEGER, MSG_SET_BYTES,
                                     MSG_TRANSACTION}));
  // The start has tag 0 and gets no reply of its own. Only the end has a tag, and the single
  // transaction reply in the log answers it.
  EXPECT_EQ(blocks[1].at("tag"), 0);
  EXPECT_EQ(blocks[1].at("fields").at("action"), 0);
  EXPECT_EQ(blocks[5].at("fields").at("action"), 1);
  const int endTag = blocks[5].at("tag").get<int>();
  EXPECT_NE(endTag, 0);
  const json replies = sim.simulator.sent(-1, MSG_TRANSACTION_REPLY);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].at("tag"), endTag);
  EXPECT_EQ(unconsumed(connection.engine(), endTag), 0u) << "the end reply was taken";

  EXPECT_EQ(sim.simulator.getNode(freq), 1.5e3);
  EXPECT_EQ(sim.simulator.getNode("/dev8/demods/0/order"), 2);
  EXPECT_EQ(sim.simulator.getNode("/dev8/test/text"), "xyz");
}

TEST_F(Commands, ErrorOfASetInsideATransactionIsRaisedByItsEnd) {
  connection.beginTransaction();
  const double one = 1.0;
  connection.setDoubleData("/qv/about/revision", &one, ConnectionState::SET_MODE_TRANSACTION);
  // The first set of the transaction takes tag 1. The error text must name this tag and the path,
  // so that the caller can tell which of the queued sets was refused.
  const int tag = 1;
  connection.setDoubleData(freq, &one, ConnectionState::SET_MODE_TRANSACTION);
  try {
    connection.endTransaction();
    FAIL() << "no exception";
  } catch (const QVAPIServerException& e) {
    EXPECT_EQ(e.getStatusCode(), 0x8013);
    EXPECT_NE(std::string(e.what()).find("MSG_SET_DOUBLE, tag " + std::to_string(tag) +
                                         ", path '/qv/about/revision'"),
              std::string::npos)
        << e.what();
  }
  // The refused set does not undo the transaction: the set queued after it still reached its node.
  EXPECT_EQ(sim.simulator.getNode(freq), 1.0);
  // Would throw if the error reply were still pending, so this shows that it was raised exactly
  // once.
  connection.sync();
}

TEST_F(Commands, TransactionEndLeavesEvenWhenAnEarlierErrorReplyWaits) {
  connection.beginTransaction();
  const double value = 2.5e3;
  connection.setDoubleData(freq, &value, ConnectionState::SET_MODE_TRANSACTION);
  // An asynchronous set goes out at once, queued sets with it; its refusal
  // arrives before the end is sent.
  connection.setDoubleData("/qv/about/revision", &value, ConnectionState::SET_MODE_ASYNC);
  // The refusal has to be in the receive queue before endTransaction is called; otherwise this
  // would be the same case as the previous test.
  ASSERT_TRUE(sim.pumpUntil([](const SessionRawSeqRD_t& r) { return r.messageType == MSG_ERROR; }));
  try {
    connection.endTransaction();
    FAIL() << "the refusal was lost";
  } catch (const QVAPIServerException& e) {
    EXPECT_EQ(e.getStatusCode(), 0x8013);
  }
  const json ends = sim.received(MSG_TRANSACTION);
  // One block for the start and one for the end. The end must go out although an error is already
  // known, or the server would keep queuing later sets.
  ASSERT_EQ(ends.size(), 2u) << "the server was left inside the transaction";
  EXPECT_EQ(ends[1].at("fields").at("action"), 1);
  EXPECT_EQ(unconsumed(connection.engine(), ends[1].at("tag").get<int>()), 0u) << "the end reply was taken";
  EXPECT_EQ(sim.simulator.getNode(freq), 2.5e3);
  const double after = 3e3;
  // A plain set waits for its own answer, so the value it returns shows that replies are matched
  // correctly again after the error.
  EXPECT_EQ(connection.setDoubleData(freq, &after, ConnectionState::SET_MODE_PLAIN), 3e3);
}

TEST(LegacyCommands, SyncEchoesEveryDeviceAndRemovesItsSubscriptions) {
  SimulatorConnection sim({"--kind", "qvServer", "--devices", "dev100,dev200"}, QV_API_LEVEL1);
  sim.connection.sync();
  // All devices are subscribed and written before the first unsubscribe, so the echoes are awaited
  // together and not one device after the other.
  EXPECT_EQ(sim.receivedTypes(),
            (std::vector<int>{MSG_LIST_NODES, MSG_SUBSCRIBE, MSG_SET_INTEGER, MSG_SUBSCRIBE, MSG_SET_INTEGER,
                              MSG_UNSUBSCRIBE, MSG_UNSUBSCRIBE}));
  const json subscribes = sim.received(MSG_SUBSCRIBE);
  EXPECT_EQ(subscribes[0].at("path"), "/dev100/status/echoread");
  EXPECT_EQ(subscribes[1].at("path"), "/dev200/status/echoread");
  const json sets = sim.received(MSG_SET_INTEGER);
  EXPECT_EQ(sets[0].at("path"), "/dev100/status/echowrite");
  // One echo value serves all devices of a sync, and it stays within 32 bits.
  EXPECT_EQ(sets[0].at("fields").at("value"), sets[1].at("fields").at("value"));
  EXPECT_GE(sets[0].at("fields").at("value").get<int64_t>(), 0);
  EXPECT_LE(sets[0].at("fields").at("value").get<int64_t>(), 0xFFFFFFFFll);
  EXPECT_EQ(sim.simulator.call("sessions").at(0).at("subscriptions"), json::array());

  // One device by name; transactions are echo synchronisations too.
  sim.connection.echoDevice("DEV200");
  sim.connection.beginTransaction();
  const double value = 5.0;
  sim.connection.setDoubleData("/dev100/oscs/0/freq", &value, ConnectionState::SET_MODE_TRANSACTION);
  EXPECT_EQ(sim.simulator.getNode("/dev100/oscs/0/freq"), 5.0) << "set and answered on its own";
  sim.connection.endTransaction();
  const std::vector<int> types = sim.receivedTypes();
  // The first 7 blocks belong to the sync above. Of the rest, echoDevice accounts for three,
  // beginTransaction for none, the set for one, and endTransaction for a full sync of both
  // devices.
  EXPECT_EQ(std::vector<int>(types.begin() + 7, types.end()),
            (std::vector<int>{MSG_SUBSCRIBE, MSG_SET_INTEGER, MSG_UNSUBSCRIBE, MSG_SET_DOUBLE, MSG_LIST_NODES,
                              MSG_SUBSCRIBE, MSG_SET_INTEGER, MSG_SUBSCRIBE, MSG_SET_INTEGER, MSG_UNSUBSCRIBE,
                              MSG_UNSUBSCRIBE}));
  // Subscriptions 0 and 1 came from the sync, so index 2 is the one of echoDevice; the upper-case
  // name was turned into a lower-case path.
  EXPECT_EQ(sim.received(MSG_SUBSCRIBE).at(2).at("path"), "/dev200/status/echoread");
}

TEST(LegacyCommands, SyncWithoutDevicesOnlyLists) {
  SimulatorConnection sim({"--kind", "qvServer", "--devices", ""}, QV_API_LEVEL1);
  sim.connection.sync();
  EXPECT_EQ(sim.receivedTypes(), (std::vector<int>{MSG_LIST_NODES}));
}

TEST(LegacyCommands, EchoTimeOutStillRemovesTheSubscriptions) {
  SimulatorConnection sim({"--kind", "qvServer", "--devices", "dev100,dev200"}, QV_API_LEVEL1);
  // With its write dropped, dev200 never echoes and the sync runs into its time-out, while dev100
  // answers normally.
  sim.simulator.inject("drop", {{"msg_type", MSG_SET_INTEGER}, {"path", "/dev200/status/echowrite"}});
  EXPECT_THROW(sim.connection.sync(), QVAPITimeoutException);
  // Both subscriptions are removed on the failure path as well, or the server would go on
  // streaming echo values to this session.
  EXPECT_EQ(sim.received(MSG_UNSUBSCRIBE).size(), 2u);
  EXPECT_EQ(sim.simulator.call("sessions").at(0).at("subscriptions"), json::array());
  // The dropped write was a single fault, and nothing left over from the failed sync may disturb
  // the next one.
  sim.connection.sync();
}
