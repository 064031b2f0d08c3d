// Requests and replies against the data-server simulator.

#include "ConnectionStateImpl.hpp"
#include "InterruptCheck.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"
#include "SimulatorProcess.hpp"
#include "VectorTransferUpload.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

using namespace vextro;
using namespace vextro::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Setting this node makes the simulator reply with status 0x8013, so tests use it whenever they
// need a request that is sent properly but fails on the server.
const std::string readOnly = "/qv/about/revision";

// Gives each test its own simulator process and one session to it. The send helpers return the tag
// of the request, which is what a test later hands to pollAndWaitForMsgRef to pick out the
// matching reply.
class Requests : public ::testing::Test {
protected:
  // Returns only after the simulator's side of the session has been waited for, since tests go
  // straight on to inject faults and push records into it.
  void SetUp() override {
    connection.connect("127.0.0.1", simulator.port(), QV_API_LEVEL6);
    simulator.waitSession();
  }

  RequestEngine& engine() { return connection.engine(); }

  // The request is built in the engine's own message buffer, which is reused from one request to
  // the next. It has to be cleared before encoding, or the bytes of the previous request would
  // still be in front.
  uint16_t sendSetDouble(const std::string& path, double value) {
    engine().clearMessage();
    encodeSetDouble(engine().message(), path, value);
    return engine().sendRequest(MSG_SET_DOUBLE, path);
  }

  // A sync has no body, which makes it the cheapest way to go through sendRequest. Several tests
  // rely on that call raising an error reply nobody has claimed, so an exception may come from
  // here and not from a wait.
  uint16_t sendSync() {
    engine().clearMessage();
    return engine().sendRequest(MSG_SYNC);
  }

  /// Pumps until the queue holds an unconsumed record of `type`.
  void pumpUntilReceived(uint16_t type) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    auto& queue = engine().receiveQueue();
    // Consumed records can stay in the queue for a while, so a match on the type alone could find
    // one that was already taken. Pumping does not consume, and the record found is still there
    // for the test.
    while (std::none_of(queue.begin(), queue.end(),
                        [type](const auto& r) { return !r.isConsumed() && r.messageType == type; })) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "nothing of type " << type << " arrived";
      engine().pump();
      std::this_thread::sleep_for(1ms);
    }
  }

  // Declared before the connection so that it is built first and destroyed last: the connection
  // goes down while its server still runs.
  SimulatorProcess simulator;
  ConnectionStateImpl connection;
};

// Fixed front part of the message for a failed set of readOnly. Tests append the tag and the path,
// which proves that the error names the request it belongs to. 32787 is 0x8013 in decimal.
const std::string readOnlyError = "QVAPIServerException with status code: 32787. Attempt to set a read-only "
                                  "node. Error reply to an earlier "
                                  "request: MSG_SET_DOUBLE, tag ";

} // namespace

// A wait for data pauses up to its deadline, never past it and never
// longer than one interrupt-check period, whatever time-out the wait has.
TEST(DataWaitPause, EndsAtTheDeadlineOrTheNextCheck) {
  // 400us must round up to 1ms, since rounding down would give a pause of zero and a busy loop
  // until the deadline. The 10ms and 30ms rows together only hold while interruptCheckPeriod lies
  // between those two values.
  const struct {
    std::chrono::nanoseconds remaining;
    std::chrono::milliseconds pause;
  } cases[] = {
      {0ns, 0ms},
      {400us, 1ms},
      {10ms, 10ms},
      {std::chrono::nanoseconds(interruptCheckPeriod), interruptCheckPeriod},
      {30ms, interruptCheckPeriod},
      {15s, interruptCheckPeriod},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dataWaitPause(c.remaining), c.pause) << c.remaining.count();
  }
}

TEST_F(Requests, TagsOnTheWireRunTo65535ThenStartAt1) {
  // The answers are of no interest here, only the tags that reach the simulator, so the updates
  // are dropped and no replies pile up on the client.
  simulator.inject("drop", {{"msg_type", MSG_UPDATE}, {"times", nullptr}});
  // One more than the 65535 non-zero values of a 16-bit tag, so that exactly the last request
  // shows the wrap.
  const size_t requests = 65536;
  for (size_t i = 0; i < requests; ++i) {
    engine().clearMessage();
    // Only queues; the single flush after the loop pushes the requests out together.
    engine().queueRequest(MSG_UPDATE);
  }
  engine().flush();
  // Entry 0 of the log is the hello answer line.
  simulator.call("wait_block", {{"type", MSG_UPDATE}, {"since", requests}, {"timeout", 60.0}});
  const json blocks = simulator.call("received", {{"type", MSG_UPDATE}, {"raw", false}});
  ASSERT_EQ(blocks.size(), requests);
  for (size_t i = 0; i < requests; ++i) {
    // Request 65534 gets 65534 % 65535 + 1 = 65535, and request 65535 gets 0 + 1 = 1. Tag 0 is
    // skipped at the wrap.
    ASSERT_EQ(blocks[i]["tag"].get<uint32_t>(), i % 65535 + 1) << "request " << i;
  }
}

TEST_F(Requests, StrayErrorIsRaisedBeforeTheNextRequestIsSent) {
  const uint16_t tag = sendSetDouble(readOnly, 1.0);
  // The error has to be in the receive queue before the sync is attempted. Otherwise sendRequest
  // would find nothing to raise and the sync would go out.
  pumpUntilReceived(MSG_ERROR);
  try {
    sendSync();
    FAIL() << "no exception";
  } catch (const QVAPIServerException& e) {
    EXPECT_EQ(std::string(e.what()), readOnlyError + std::to_string(tag) + ", path '" + readOnly + "'.");
    EXPECT_EQ(e.getStatusCode(), 0x8013);
  }
  EXPECT_TRUE(simulator.received(-1, MSG_SYNC).empty()) << "the request that raised was not sent";

  // Raising the error also used it up: the same call now goes through and is answered, so one
  // failed request costs one exception.
  const uint16_t sync = sendSync();
  EXPECT_EQ(engine().pollAndWaitForMsgRef(sync).messageType, MSG_SYNC_REPLY);
}

// A 16 MiB set is left in flight by a server that reads nothing, and Ctrl-C
// ends the wait of a request queued behind it; the request leaves with the
// queue once the server reads again. Nobody waits for its error reply then,
// so no later request raises it.
TEST_F(Requests, ARequestLeftQueuedByAnInterruptedSendRaisesNoLaterError) {
  // Both ways of sending are covered, a plain request through the engine and a vector upload
  // through the connection, because each has to give up its claim on a reply when its wait is
  // interrupted.
  const struct {
    const char* name;
    std::function<void()> request;
  } cases[] = {
      {"set", [this] { sendSetDouble(readOnly, 1.0); }},
      {"upload",
       [this] {
         const std::vector<double> values(300, 1.0);
         connection.setVector("/dev1/no/wave", values.data(), VECTOR_ELEMENT_DOUBLE, values.size(),
                              ConnectionState::SET_MODE_PLAIN);
       }},
  };
  simulator.addNode("/dev1/gain", "double", 1.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    simulator.stopReading();
    const std::vector<uint8_t> bytes(16 * 1048576, 'x');
    engine().clearMessage();
    encodeSetBytes(engine().message(), "/dev1/blob", bytes.data(), bytes.size());
    const uint16_t large = engine().sendRequest(MSG_SET_BYTES, "/dev1/blob");
    {
      const auto end = std::chrono::steady_clock::now() + 100ms;
      // Reports an interrupt once 100ms have passed. The enclosing block ends its life before the
      // server reads again; left installed, it would also interrupt the waits below.
      const ScopedInterruptCheck interrupt([end] { return std::chrono::steady_clock::now() >= end; });
      EXPECT_THROW(c.request(), QVInterruptException);
    }
    simulator.resumeReading();
    // This wait pumps the connection until the large set is answered, which also moves the
    // interrupted request queued behind it.
    engine().pollAndWaitForMsgRef(large, 10s);
    const uint16_t tag = sendSetDouble("/dev1/gain", 2.0);
    // A successful set is answered twice under the same tag, first with the set reply and then
    // with the data of the node. Each wait takes one record, so two waits are needed to use up
    // both.
    EXPECT_EQ(engine().pollAndWaitForMsgRef(tag).messageType, MSG_SET_REPLY);
    EXPECT_EQ(engine().pollAndWaitForMsgRef(tag).messageType, MSG_DATA);
    // The error reply came before the answers to the later set.
    const uint16_t sync = sendSync();
    EXPECT_EQ(engine().pollAndWaitForMsgRef(sync).messageType, MSG_SYNC_REPLY);
  }
  // One set comes from the interrupted request of the first case and one from the gain set in each
  // of the two rounds, which makes three. A resend would make it four.
  EXPECT_EQ(simulator.received(-1, MSG_SET_DOUBLE).size(), 3u) << "the interrupted set left once";
  // The upload case runs once, so the three vector messages belong to a single upload. Sending it
  // again would raise the count.
  EXPECT_EQ(simulator.received(-1, msgSetVector).size(), 3u) << "the interrupted upload left once";
}

TEST_F(Requests, SetThatSucceedsIsNotReportedAsFailedByAnotherRequestsError) {
  simulator.addNode("/dev1/gain", "double", 1.0);
  // The delays fix the order of arrival: the error after 0.3s, the good answer after 1.0s. The
  // wait for the second tag is therefore already running when the error of the first set comes in.
  simulator.inject("delay", {{"msg_type", MSG_SET_DOUBLE}, {"path", readOnly}, {"delay", 0.3}});
  simulator.inject("delay", {{"msg_type", MSG_SET_DOUBLE}, {"path", "/dev1/gain"}, {"delay", 1.0}});
  const uint16_t failing = sendSetDouble(readOnly, 1.0);
  const uint16_t tag = sendSetDouble("/dev1/gain", 2.0);

  // The error reply of the first set arrives while the second waits.
  const SessionRawSeqRD_t& reply = engine().pollAndWaitForMsgRef(tag);
  EXPECT_EQ(reply.messageType, MSG_SET_REPLY);
  // The payload of the set reply holds a count, here the one node that was set.
  EXPECT_EQ(decodeCount(reply.payload, reply.payloadLength), 1u);
  EXPECT_EQ(engine().pollAndWaitForMsgRef(tag).messageType, MSG_DATA);

  try {
    // The wait above passed the foreign error over without losing it. It surfaces at the next
    // send, and the message carries the tag of the set that failed, not of the one that succeeded.
    sendSync();
    FAIL() << "no exception";
  } catch (const QVAPIServerException& e) {
    EXPECT_EQ(std::string(e.what()), readOnlyError + std::to_string(failing) + ", path '" + readOnly + "'.");
  }
}

TEST_F(Requests, ErrorInsideATransactionIsFoundByThePacedCheck) {
  engine().clearMessage();
  encodeSetDouble(engine().message(), readOnly, 3.0);
  // Queued and flushed without waiting for a reply, so nothing but checkTransactionErrors can
  // bring the error to light.
  const uint16_t tag = engine().queueRequest(MSG_SET_DOUBLE, readOnly);
  engine().flush();
  const auto end = std::chrono::steady_clock::now() + 10s;
  std::string message;
  // The check is paced and the reply needs time to arrive, so a single call may find nothing. If
  // the 10s run out, the message stays empty and the comparison below fails.
  while (message.empty() && std::chrono::steady_clock::now() < end) {
    try {
      engine().checkTransactionErrors();
      std::this_thread::sleep_for(1ms);
    } catch (const QVAPIServerException& e) {
      message = e.what();
    }
  }
  EXPECT_EQ(message, readOnlyError + std::to_string(tag) + ", path '" + readOnly + "'.");
}

TEST_F(Requests, AnswersOfAnotherKindAreRefused) {
  struct Case {
    std::function<void()> fault;
    std::string message;
  };
  // Two kinds of unwanted answer to a sync: an error reply, whose status 0x8014 is the 32788 in
  // the text, and a reply of the wrong type, which is reported as a general command failure.
  const std::vector<Case> cases = {
      {[&] { simulator.injectError(MSG_SYNC, 0x8014); },
       "QVAPIServerException with status code: 32788. Device is not visible to the server."},
      {[&] {
         simulator.inject("reply_type", {{"msg_type", MSG_SYNC}, {"type", MSG_LIST_NODES_REPLY}});
       },
       "QVAPICommandException with status code: 32782. Command failed internally."},
  };
  for (const Case& c : cases) {
    c.fault();
    const uint16_t tag = sendSync();
    // The wait hands back whatever carries the awaited tag, even an error reply, and does not
    // throw for it. Turning the record into an exception is left to reportCommandError.
    const SessionRawSeqRD_t& reply = engine().pollAndWaitForMsgRef(tag);
    try {
      engine().reportCommandError(reply);
    } catch (const QVException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST_F(Requests, ReplyWithAnotherTagIsPassedOverAndKept) {
  // Holding the sync back by 0.3s lets the update reply arrive first, so the wait has to step over
  // a record with another tag.
  simulator.inject("delay", {{"msg_type", MSG_SYNC}, {"delay", 0.3}});
  engine().clearMessage();
  const uint16_t update = engine().sendRequest(MSG_UPDATE);
  const uint16_t sync = sendSync();
  EXPECT_EQ(engine().pollAndWaitForMsgRef(sync).messageType, MSG_SYNC_REPLY);
  const auto& queue = engine().receiveQueue();
  const auto other =
      std::find_if(queue.begin(), queue.end(), [&](const auto& r) { return r.replyTag == update; });
  ASSERT_NE(other, queue.end());
  EXPECT_EQ(other->messageType, MSG_UPDATE_REPLY);
  EXPECT_FALSE(other->isConsumed());
}

TEST_F(Requests, ZeroTimeOutStillLooksAndPumps) {
  // With the answer dropped, a wait of zero length can only end in the time-out exception.
  simulator.inject("drop", {{"msg_type", MSG_SYNC}});
  const uint16_t tag = sendSync();
  EXPECT_THROW(engine().pollAndWaitForMsgRef(tag, 0ms), QVAPITimeoutException);
}

TEST_F(Requests, NoAnswerWithinTheReplyTimeOut) {
  simulator.inject("drop", {{"msg_type", MSG_SYNC}});
  const uint16_t tag = sendSync();
  try {
    engine().pollAndWaitForMsgRef(tag, replyTimeout);
    FAIL() << "no exception";
  } catch (const QVAPITimeoutException& e) {
    EXPECT_EQ(std::string(e.what()), "QVAPITimeoutException with status code: 32781. Command timed out.");
  }
  // Only the first sync was dropped. A request that timed out must leave nothing behind that
  // blocks or fails the next one.
  const uint16_t next = sendSync();
  EXPECT_EQ(engine().pollAndWaitForMsgRef(next).messageType, MSG_SYNC_REPLY) << "the connection stays usable";
}

TEST_F(Requests, StreamedDataNobodyPolledIsDroppedByTheNextReplyWait) {
  for (int i = 0; i < 3; ++i) {
    simulator.call(
        "send_record",
        {{"path", "/dev1/demods/0/sample"}, {"value_type", VT_DOUBLE}, {"hex", "000000000000f03f"}});
  }
  std::vector<uint64_t> streamed;
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (streamed.size() < 3 && std::chrono::steady_clock::now() < end) {
    engine().pump();
    // Each pass scans the whole queue again, so the list is emptied first; otherwise records seen
    // in an earlier pass would be counted twice.
    streamed.clear();
    for (const auto& record : engine().receiveQueue()) {
      if (record.messageType == MSG_DATA && !record.isConsumed()) {
        streamed.push_back(record.sequence);
      }
    }
  }
  ASSERT_EQ(streamed.size(), 3u);
  // Nothing polls during this sleep, which takes the session past the no-poll limit. The drop
  // itself happens in the reply wait below, so the log capture can be opened after sleeping.
  std::this_thread::sleep_for(RequestEngine::noPollTimeout + 500ms);
  LogCapture capture(logging::warning);
  const uint16_t tag = sendSync();
  engine().pollAndWaitForMsgRef(tag);
  for (const auto& record : engine().receiveQueue()) {
    // Consumed records may already have left the queue, so only those still present are looked at.
    // The sequence numbers noted before tell them from the sync reply.
    if (std::find(streamed.begin(), streamed.end(), record.sequence) != streamed.end()) {
      EXPECT_TRUE(record.isConsumed()) << "record " << record.sequence;
    }
  }
  // One warning covers the whole drop, not one for each of the three records.
  EXPECT_EQ(capture.count("No poll within 10 sec. Dropped pending data to avoid memory overflow."), 1u);
}

// The time base of a node a poll creates is asked for inside the poll: a
// reply that takes longer than the no-poll time must not cost the poll the
// data that streamed meanwhile.
TEST_F(Requests, AReplyWaitOfAPollUnderWayLeavesTheStreamedDataToThePoll) {
  for (int i = 0; i < 3; ++i) {
    simulator.call(
        "send_record",
        {{"path", "/dev1/demods/0/sample"}, {"value_type", VT_DOUBLE}, {"hex", "000000000000f03f"}});
  }
  const auto unconsumedData = [&] {
    return std::count_if(engine().receiveQueue().begin(), engine().receiveQueue().end(),
                         [](const auto& r) { return r.messageType == MSG_DATA && !r.isConsumed(); });
  };
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (unconsumedData() < 3 && std::chrono::steady_clock::now() < end) {
    engine().pump();
  }
  ASSERT_EQ(unconsumedData(), 3);
  LogCapture capture(logging::warning);
  // Set before the sleep, so the time that passes counts as part of a running poll and the reply
  // wait that follows must not drop anything.
  engine().setPollUnderWay(true);
  std::this_thread::sleep_for(RequestEngine::noPollTimeout + 500ms);
  engine().pollAndWaitForMsgRef(sendSync());
  EXPECT_EQ(unconsumedData(), 3) << "the poll under way takes them next";
  engine().setPollUnderWay(false);
  // The no-poll time starts anew when the poll ends. Were it still measured from before the sleep,
  // this wait would drop the three records.
  engine().pollAndWaitForMsgRef(sendSync());
  EXPECT_EQ(unconsumedData(), 3) << "the end of a poll counts as a poll";
  EXPECT_EQ(capture.count("No poll within 10 sec. Dropped pending data to avoid memory overflow."), 0u);
}

TEST_F(Requests, DropOfUnpolledDataLeavesTheRecordsAScopeTrackerHolds) {
  for (int i = 0; i < 2; ++i) {
    simulator.call("send_record",
                   {{"path", "/dev8/scopes/0/wave"}, {"value_type", VT_DOUBLE}, {"hex", "000000000000f03f"}});
  }
  std::vector<uint64_t> streamed;
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (streamed.size() < 2 && std::chrono::steady_clock::now() < end) {
    engine().pump();
    streamed.clear();
    for (auto& record : engine().receiveQueue()) {
      if (record.messageType == MSG_DATA && !record.isConsumed()) {
        streamed.push_back(record.sequence);
      }
    }
  }
  ASSERT_EQ(streamed.size(), 2u);
  // Looks a record up by its sequence number each time, so no reference is kept across calls that
  // change the queue.
  const auto find = [&](uint64_t sequence) -> SessionRawSeqRD_t& {
    auto& queue = engine().receiveQueue();
    return *std::find_if(queue.begin(), queue.end(), [&](const auto& r) { return r.sequence == sequence; });
  };
  // Marks the first record the way a tracker does while it still needs the data; the second stays
  // unmarked for comparison.
  find(streamed[0]).flags |= ScopeFramesTracker::heldFlag;
  // The reply wait passes over both records; no poll has taken them.
  engine().pollAndWaitForMsgRef(sendSync());
  LogCapture capture(logging::warning);
  // Calling the drop directly spares this test the sleep past noPollTimeout.
  engine().dropPendingData(true);
  EXPECT_FALSE(find(streamed[0]).isConsumed()) << "a tracker still reads the record it holds";
  EXPECT_TRUE(find(streamed[1]).isConsumed());
  EXPECT_EQ(capture.count("No poll within 10 sec. Dropped pending data to avoid memory overflow."), 1u);

  connection.closeSession();
  EXPECT_TRUE(engine().receiveQueue().empty()) << "the records pointed into the closed session's buffers";
}
