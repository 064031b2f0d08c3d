// Sets of node values in every mode against the data-server simulator.

#include "QVException.hpp"
#include "SimulatorConnection.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vextro;
using namespace vextro::testing;
using nlohmann::json;
using Mode = ConnectionState::SetValueMode_enum;

namespace {

// googletest builds a new fixture object for each test, so a test starts with its own
// SimulatorConnection and an unused receive queue.
class Sets : public ::testing::Test {
protected:
  /// The tag of the last request of `type` the simulator has received.
  int lastTag(int type) { return sim.received(type).back().at("tag").get<int>(); }

  /// The unconsumed records with `tag` in the client's queue.
  size_t unconsumed(int tag) {
    // Records stay visible in the queue after they were consumed, so its size says nothing; the
    // sum adds 1 just where the record is unconsumed and its tag matches, and 0 elsewhere.
    size_t n = 0;
    for (const auto& record : connection.engine().receiveQueue()) {
      n += !record.isConsumed() && record.replyTag == tag;
    }
    return n;
  }

  SimulatorConnection sim;
  // Declared after sim because members are initialised in declaration order and this reference is
  // taken from sim.
  ConnectionStateImpl& connection = sim.connection;
};

} // namespace

// Runs four setters in four modes, sixteen cases in all, and compares the message types that
// reached the simulator. The values written are then read back from the nodes themselves.
TEST_F(Sets, EachModeSendsItsRequestType) {
  // plain is the type expected in the plain, asynchronous and transaction modes, sync the one for
  // SET_MODE_SYNC.
  struct Case {
    std::string name;
    std::function<void(Mode)> set;
    int plain;
    int sync;
  };
  const std::vector<Case> cases = {
      {"double",
       [&](Mode m) {
         const double v = 5.0;
         connection.setDoubleData(freq, &v, m);
       },
       MSG_SET_DOUBLE, MSG_SYNC_SET_DOUBLE},
      {"integer",
       [&](Mode m) {
         const int64_t v = 3;
         connection.setIntegerData("/dev8/demods/0/order", &v, m);
       },
       MSG_SET_INTEGER, MSG_SYNC_SET_INTEGER},
      {"complex", [&](Mode m) { connection.setComplexData("/dev8/test/z", m, 1.0, 2.0); }, MSG_SET_COMPLEX,
       MSG_SYNC_SET_COMPLEX},
      {"bytes",
       [&](Mode m) {
         const uint32_t n = 3;
         connection.setBinaryData("/dev8/test/text", reinterpret_cast<const uint8_t*>("abc"), &n, 0, m);
       },
       MSG_SET_BYTES, MSG_SYNC_SET_BYTES},
  };
  // The complex and the string node must exist before the loop, since two of the cases write to
  // them and the closing checks read them.
  sim.simulator.addNode("/dev8/test/z", "complex", json::array({0.0, 0.0}));
  sim.simulator.addNode("/dev8/test/text", "string", "");
  for (const Case& c : cases) {
    for (const Mode mode : {ConnectionState::SET_MODE_PLAIN, ConnectionState::SET_MODE_SYNC,
                            ConnectionState::SET_MODE_ASYNC, ConnectionState::SET_MODE_TRANSACTION}) {
      SCOPED_TRACE(c.name + " mode " + std::to_string(mode));
      // The simulator's log keeps growing over the cases, so its length before the set marks where
      // this case's own messages begin.
      const std::vector<int> before = sim.receivedTypes();
      // A transaction set is bracketed by begin and end; without the end its messages would stay
      // queued in the client.
      if (mode == ConnectionState::SET_MODE_TRANSACTION) {
        connection.beginTransaction();
        c.set(mode);
        connection.endTransaction();
      } else {
        c.set(mode);
      }
      // An asynchronous set returns without waiting, so this round trip makes sure its request has
      // arrived before the log is read. It is also the MSG_SYNC that ends both expected lists.
      connection.sync();
      const std::vector<int> types = sim.receivedTypes();
      const std::vector<int> sent(types.begin() + before.size(), types.end());
      // Waiting or not is the client's matter, so just the sync mode has a request type of its
      // own. For the double case that means MSG_SYNC_SET_DOUBLE in sync mode and MSG_SET_DOUBLE in
      // the other three.
      const int expected = mode == ConnectionState::SET_MODE_SYNC ? c.sync : c.plain;
      if (mode == ConnectionState::SET_MODE_TRANSACTION) {
        // Begin and end share the type MSG_TRANSACTION, so a double set in a transaction reads
        // MSG_TRANSACTION, MSG_SET_DOUBLE, MSG_TRANSACTION, MSG_SYNC.
        EXPECT_EQ(sent, (std::vector<int>{MSG_TRANSACTION, expected, MSG_TRANSACTION, MSG_SYNC}));
      } else {
        EXPECT_EQ(sent, (std::vector<int>{expected, MSG_SYNC}));
      }
    }
  }
  EXPECT_EQ(sim.simulator.getNode(freq), 5.0);
  EXPECT_EQ(sim.simulator.getNode("/dev8/demods/0/order"), 3);
  EXPECT_EQ(sim.simulator.getNode("/dev8/test/z"), json::array({1.0, 2.0}));
  EXPECT_EQ(sim.simulator.getNode("/dev8/test/text"), "abc");
}

// The plain and sync modes return the value from the server's reply, the asynchronous mode returns
// the argument. The same 60e6 therefore comes back as 50e6 from a waiting set and as 60e6 from an
// asynchronous one.
TEST_F(Sets, WaitingSetsReturnTheValueTheServerSet) {
  // The node clamps to its range; integer nodes round doubles.
  const std::string order = "/dev8/demods/0/order";
  const double tooHigh = 60e6;
  EXPECT_EQ(connection.setDoubleData(freq, &tooHigh, ConnectionState::SET_MODE_SYNC), 50e6);
  const int64_t twenty = 20;
  // 20 lies above the range of the order node, so the server stores 8 and the plain set returns
  // that.
  EXPECT_EQ(connection.setIntegerData(order, &twenty, ConnectionState::SET_MODE_PLAIN), 8);
  const double half = 2.5;
  // The value is rounded by the server, not by the client: 2.5 is sent as a double and the reply
  // holds 3, which is returned as 3.0.
  EXPECT_EQ(connection.setDoubleData(order, &half, ConnectionState::SET_MODE_SYNC), 3.0);
  const double fraction = 1.75e3;
  // An integer set on a node that holds doubles is accepted, and 20 is within its range, so it
  // comes back unchanged. The next set shows that the same node does not round.
  EXPECT_EQ(connection.setIntegerData(freq, &twenty, ConnectionState::SET_MODE_SYNC), 20);
  EXPECT_EQ(connection.setDoubleData(freq, &fraction, ConnectionState::SET_MODE_SYNC), 1.75e3);
  // Without a wait the value sent is all there is.
  EXPECT_EQ(connection.setIntegerData(order, &twenty, ConnectionState::SET_MODE_ASYNC), 20);
  EXPECT_EQ(connection.setDoubleData(freq, &tooHigh, ConnectionState::SET_MODE_ASYNC), 60e6);
}

TEST_F(Sets, AsynchronousSetReturnsAtOncePlainSetWaitsForTheReply) {
  // The delay applies twice because both sets below send MSG_SET_DOUBLE: once for the asynchronous
  // set and once for the plain one.
  sim.simulator.inject("delay", {{"msg_type", MSG_SET_DOUBLE}, {"delay", 0.5}, {"times", 2}});
  const double value = 7.0;
  connection.setDoubleData(freq, &value, ConnectionState::SET_MODE_ASYNC);
  // The setter returns the value and not the tag, so the tag has to be taken from the block the
  // simulator received.
  const int asyncTag = sim.simulator.waitBlock(MSG_SET_DOUBLE).at("tag").get<int>();
  EXPECT_TRUE(sim.simulator.sent(-1, MSG_SET_REPLY).empty()) << "returned before the reply was sent";

  connection.setDoubleData(freq, &value, ConnectionState::SET_MODE_PLAIN);
  // The plain set is the newest request of this type, so the last one in the log is its own and
  // not the asynchronous one.
  const int plainTag = lastTag(MSG_SET_DOUBLE);
  // Both replies wait on timers of their own, so they may go out in either order.
  const json replies = sim.simulator.sent(-1, MSG_SET_REPLY);
  EXPECT_TRUE(std::any_of(replies.begin(), replies.end(), [&](const json& r) {
    return r.at("tag") == plainTag;
  })) << "returned before its reply";
  // The waiting set must consume its reply, or the record would stay behind in the queue.
  EXPECT_EQ(unconsumed(plainTag), 0u);

  // The reply of the asynchronous set nobody waits for is cleared by poll.
  ASSERT_TRUE(sim.pumpUntil([&](const SessionRawSeqRD_t& r) { return r.replyTag == asyncTag; }));
  // The reply was pumped into the queue first, so this poll really has something to clear. A set
  // reply is no event for the caller, hence the event stays at VT_NONE.
  connection.poll(sim.event.get(), 100);
  EXPECT_EQ(sim.event->valueType, VT_NONE);
  EXPECT_EQ(unconsumed(asyncTag), 0u);
}

// Goes through a table of refusals and malformed answers on one connection. A row may inject a
// fault, then runs its call and compares the text of the exception.
TEST_F(Sets, RefusedAndMalformedAnswers) {
  sim.simulator.addNode("/dev8/test/z", "complex", json::array({0.0, 0.0}));
  sim.simulator.addNode("/dev8/test/text", "string", "");
  const double one = 1.0;
  const auto setDouble = [&] { connection.setDoubleData(freq, &one, ConnectionState::SET_MODE_PLAIN); };
  // Type and count are passed separately from the data, so a row can announce a record that does
  // not fit its contents.
  const auto record = [](uint16_t type, uint32_t count, std::vector<uint8_t> data) {
    return block(MSG_DATA, dataRecord(type, count, freq, data));
  };
  // The payload is just the 32-bit n; the rows pass 1 and let one data record follow.
  const auto setReply = [](uint32_t n) { return block(MSG_SET_REPLY, bytesOf(n)); };
  const std::string complexNode =
      "Writing to the complex node '/dev8/test/z' with set double or integer is not "
      "supported. Use setComplex instead.";
  const uint32_t five = 5;
  // A null fault means the simulator answers by its own rules. The message "notfound" is a marker
  // for the loop, not a text to compare.
  struct Case {
    std::string name;
    json fault;
    std::function<void()> call;
    std::string message;
  };
  // Status codes appear in decimal in the texts: 0x801C is 32796. The hint to use setComplex
  // belongs to double and integer sets; a complex set refused with that code reports the general
  // server error.
  const std::vector<Case> cases = {
      {"double set on a complex node", nullptr,
       [&] { connection.setDoubleData("/dev8/test/z", &one, ConnectionState::SET_MODE_SYNC); }, complexNode},
      {"integer set on a complex node", nullptr,
       [&] {
         const int64_t v = 1;
         connection.setIntegerData("/dev8/test/z", &v, ConnectionState::SET_MODE_PLAIN);
       },
       complexNode},
      {"complex set refused with the same code",
       {{"action", "error"}, {"msg_type", MSG_SET_COMPLEX}, {"code", 0x801C}},
       [&] { connection.setComplexData("/dev8/test/z", ConnectionState::SET_MODE_PLAIN, 1, 1); },
       "QVAPIServerException with status code: 32796. Command or provided arguments combination is not "
       "supported within the context."},
      {"read-only node", nullptr,
       [&] { connection.setDoubleData("/qv/about/revision", &one, ConnectionState::SET_MODE_PLAIN); },
       "QVAPIServerException with status code: 32787. Attempt to set a read-only node."},
      {"no node set", nullptr,
       [&] { connection.setDoubleData("/dev8/nothing", &one, ConnectionState::SET_MODE_PLAIN); }, "notfound"},
      {"timestamped value",
       {{"action", "blocks"},
        {"msg_type", MSG_SET_DOUBLE},
        {"blocks", {setReply(1), record(32, 1, bytesOf(one))}}},
       setDouble,
       "Illegal data type in numeric reply during processing of set command."},
      {"two values in one record",
       {{"action", "blocks"},
        {"msg_type", MSG_SET_DOUBLE},
        {"blocks", {setReply(1), record(1, 2, bytesOf(one))}}},
       setDouble,
       "A set command should only return a single value as reply."},
      {"complex value to a double set",
       {{"action", "blocks"},
        {"msg_type", MSG_SET_DOUBLE},
        {"blocks", {setReply(1), record(34, 1, bytesOf(uint64_t(0)) + bytesOf(one) + bytesOf(one))}}},
       setDouble,
       "Writing to the complex node '" + freq +
           "' with set double or integer is not supported. Use setComplex instead."},
      {"reply of another type",
       {{"action", "reply_type"}, {"msg_type", MSG_SET_DOUBLE}, {"type", MSG_GET_REPLY}},
       setDouble,
       "QVAPICommandException with status code: 32782. Command failed internally."},
      {"byte count differs",
       {{"action", "blocks"},
        {"msg_type", MSG_SET_BYTES},
        {"blocks", {setReply(1), record(2, 1, bytesOf(int64_t(4)))}}},
       [&] {
         // Five bytes are sent but the record answers with the integer 4, and this mismatch has to
         // surface as a failed command.
         connection.setBinaryData("/dev8/test/text", reinterpret_cast<const uint8_t*>("abcde"), &five, 0,
                                  ConnectionState::SET_MODE_PLAIN);
       },
       "QVAPIInternalException with status code: 32783. Command failed on the server."},
      {"byte set answered with a double",
       {{"action", "blocks"},
        {"msg_type", MSG_SET_BYTES},
        {"blocks", {setReply(1), record(1, 1, bytesOf(one))}}},
       [&] {
         // The same write is answered by a double record, so the type is rejected and no byte
         // count can be compared.
         connection.setBinaryData("/dev8/test/text", reinterpret_cast<const uint8_t*>("abcde"), &five, 0,
                                  ConnectionState::SET_MODE_PLAIN);
       },
       "Illegal data type of reply of the binary set command."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.fault.is_null()) {
      // The row's JSON is handed over whole, with its action inside, unlike the inject helper,
      // which takes the action as a separate argument.
      sim.simulator.call("inject", c.fault);
    }
    if (c.message == "notfound") {
      // For this row the exception type is what counts; its text is not compared.
      EXPECT_THROW(c.call(), QVAPINotFoundException);
    } else {
      EXPECT_EQ(thrownMessage(c.call), c.message);
    }
  }
  // An ordinary set after the whole table shows that no record left by an earlier row is taken for
  // its reply.
  setDouble();
  EXPECT_EQ(sim.simulator.getNode(freq), 1.0) << "the connection stays usable";
}

// Null pointers and a path that is too long must raise an exception before a request leaves the
// client.
TEST_F(Sets, UnsafeArgumentsAreRefusedBeforeSending) {
  const size_t before = sim.receivedTypes().size();
  EXPECT_THROW(connection.setDoubleData(freq, nullptr, ConnectionState::SET_MODE_PLAIN),
               QVAPINullPointerException);
  EXPECT_THROW(connection.setIntegerData(freq, nullptr, ConnectionState::SET_MODE_PLAIN),
               QVAPINullPointerException);
  const uint32_t three = 3;
  EXPECT_THROW(connection.setBinaryData(freq, nullptr, &three, 0, ConnectionState::SET_MODE_PLAIN),
               QVAPINullPointerException);
  // The byte count is passed by pointer too, so it needs a null check of its own even when the
  // data pointer is valid.
  EXPECT_THROW(connection.setBinaryData(freq, reinterpret_cast<const uint8_t*>("abc"), nullptr, 0,
                                        ConnectionState::SET_MODE_PLAIN),
               QVAPINullPointerException);
  const double one = 1;
  // A path is sent with a 16-bit length, so 65535 characters is the limit and 65536 is the first
  // length that does not fit.
  EXPECT_THROW(connection.setDoubleData(std::string(65536, 'a'), &one, ConnectionState::SET_MODE_PLAIN),
               QVAPILengthException);
  // Had one of the refused calls sent a request, it would have arrived ahead of this sync and
  // raised the count by more than one.
  connection.sync();
  EXPECT_EQ(sim.receivedTypes().size(), before + 1) << "only the sync went out";
}
