// Polling streamed data through the connection against the data-server
// simulator: plain records, malformed records, replies nobody waits for,
// vector frames and scope shots.

#include "LogCapture.hpp"
#include "QVException.hpp"
#include "ScopeFrameTestData.hpp"
#include "ScopeFramesPollHarness.hpp"
#include "SimulatorConnection.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace vextro;
using namespace vextro::testing;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const std::string demod0 = "/dev8/demods/0/sample";
const std::string demod1 = "/dev8/demods/1/sample";
const std::string scopePath = "/dev8/scopes/0/wave";

// Most tests queue a known series of blocks, pump until the last of them has been received, and
// only then poll or take. The contents of the receive queue are thus fixed before the first check.
class Poll : public ::testing::Test {
protected:
  // The simulator builds a well-formed record from the parts. Malformed ones go through
  // sendBlock(), which takes the payload as it is.
  void sendRecord(const std::string& path, uint16_t valueType, const std::vector<uint8_t>& data,
                  uint32_t count = 1) {
    sim.simulator.call("send_record", {{"path", path},
                                       {"value_type", valueType},
                                       {"hex", SimulatorProcess::toHex(data)},
                                       {"count", count}});
  }

  void sendBlock(uint16_t type, const std::vector<uint8_t>& payload, uint16_t tag = 0) {
    sim.simulator.call("send_block",
                       {{"type", type}, {"tag", tag}, {"payload", SimulatorProcess::toHex(payload)}});
  }

  /// Sends the largest record an event holds, then one a byte larger;
  /// returns the larger one's bytes.
  std::vector<uint8_t> sendLargestAndOneByteMore() {
    std::vector<uint8_t> data(QVEvent::maxDataSize);
    for (size_t i = 0; i < data.size(); ++i) {
      // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so a copy that is
      // shifted by a few bytes or cut short does not compare equal.
      data[i] = static_cast<uint8_t>(i * 7);
    }
    sendRecord("/dev8/test/big", VT_BYTE_ARRAY, data);
    data.push_back(1);
    sendRecord("/dev8/test/bigger", VT_BYTE_ARRAY, data);
    return data;
  }

  /// Polls once with a time-out long enough for a record on its way.
  QVEvent& pollOne() {
    // The event is shared by the whole test: the returned reference shows the next record as soon
    // as another poll or take fills it. After a time-out its type is VT_NONE.
    connection.poll(sim.event.get(), 5000);
    return *sim.event;
  }

  size_t unconsumedRecords() {
    size_t n = 0;
    // Consumed records can still be in the queue and are skipped. Replies and error blocks count
    // as well as streamed data.
    for (const auto& record : connection.engine().receiveQueue()) {
      n += !record.isConsumed();
    }
    return n;
  }

  SimulatorConnection sim{{"--log-stream-bytes"}};
  ConnectionStateImpl& connection = sim.connection;
};

} // namespace

TEST_F(Poll, EveryStreamedRecordOnceAndInOrder) {
  connection.subscribe(demod0, true);
  connection.subscribe(demod1, true);
  std::vector<SimulatorConnection::Polled> polled;
  double value = 0;
  // Gets between the polls: their reply waits pass over streamed records.
  for (int round = 0; round < 40; ++round) {
    // A round ends early once ten records are out, so many gets fall between the polls while the
    // streams keep running.
    const auto some = sim.pollAll(5ms, [](const auto& out) { return out.size() >= 10; });
    polled.insert(polled.end(), some.begin(), some.end());
    connection.getDoubleData("/dev8/oscs/0/freq", value);
  }
  connection.subscribe(demod0, false);
  connection.subscribe(demod1, false);
  // Records sent before the unsubscribe took effect may still be on their way; without this last
  // drain the two lists could differ in length.
  const auto rest = sim.pollAll(500ms);
  polled.insert(polled.end(), rest.begin(), rest.end());

  std::vector<SimulatorConnection::Polled> streamed;
  for (const json& sent : sim.simulator.sent(-1, MSG_DATA)) {
    // Only data blocks with a tag other than 0 are compared with what was polled.
    if (sent.at("tag") != 0) {
      continue;
    }
    const std::vector<uint8_t> raw = SimulatorProcess::fromHex(sent.at("raw").get<std::string>());
    const std::string path = sent.at("path");
    // The data starts behind the 12-byte block header, the 8-byte record header and the path. For
    // the 21 characters of demod0 that is byte 12 + 8 + 21 = 41.
    streamed.push_back({path, sent.at("fields").at("value_type"), sent.at("fields").at("count"),
                        std::vector<uint8_t>(raw.begin() + 12 + 8 + path.size(), raw.end())});
  }
  // Guards against a run that passes because hardly anything was streamed.
  ASSERT_GT(streamed.size(), 50u);
  ASSERT_EQ(polled.size(), streamed.size());
  std::set<std::string> paths;
  for (size_t i = 0; i < polled.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(polled[i].path, streamed[i].path);
    EXPECT_EQ(polled[i].valueType, VT_DEMOD_SAMPLE);
    EXPECT_EQ(polled[i].count, streamed[i].count);
    EXPECT_TRUE(polled[i].data == streamed[i].data);
    paths.insert(polled[i].path);
  }
  // Both subscriptions must have delivered, not just one of them.
  EXPECT_EQ(paths.size(), 2u);
}

TEST_F(Poll, NothingStreamedLeavesTheEventEmpty) {
  // Left-over values, as from an earlier poll. A poll that finds nothing has to clear them, or the
  // caller would take the old record for a new one.
  sim.event->valueType = VT_DOUBLE;
  sim.event->count = 3;
  connection.poll(sim.event.get(), 0);
  EXPECT_EQ(sim.event->valueType, VT_NONE);
  EXPECT_EQ(sim.event->count, 0u);
  EXPECT_THROW(connection.poll(nullptr, 0), QVAPINullPointerException);
}

TEST_F(Poll, MalformedRecordIsConsumedBeforeItsErrorIsRaised) {
  const std::vector<uint8_t> good = bytesOf(2.5);
  const std::string corrupted =
      "Corrupted data detected in the communication between an API session and the data server.";
  struct Case {
    std::string name;
    std::vector<uint8_t> payload;
    std::string message;
  };
  std::vector<uint8_t> pathPastPayload = dataRecord(VT_DOUBLE, 1, "/a/b");
  // The record is the 8-byte header and a path of 4 bytes, 12 in all. Cut to 10, its header still
  // announces 4 path bytes although only 2 are there.
  pathPastPayload.resize(pathPastPayload.size() - 2);
  const std::vector<Case> cases = {
      {"payload shorter than the header", {1, 0, 1, 0, 0}, corrupted},
      {"path running past the payload", pathPastPayload, corrupted},
      {"path longer than 255 bytes", dataRecord(VT_DOUBLE, 1, std::string(256, 'p'), good),
       "QVAPILengthException with status code: 32784. Provided Buffer is too small."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sendBlock(MSG_DATA, c.payload);
    sendRecord("/dev8/test/good", VT_DOUBLE, good);
    // Waits for the good record, which was sent last, so the malformed one is in the queue ahead
    // of it. Its path takes 15 bytes behind the 8-byte header.
    ASSERT_TRUE(sim.pumpUntil([](const SessionRawSeqRD_t& r) {
      return r.payloadLength >= 8 + 15 && std::memcmp(r.payload + 8, "/dev8/test/good", 15) == 0;
    }));
    try {
      connection.poll(sim.event.get(), 1000);
      ADD_FAILURE() << "no exception";
    } catch (const QVException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // Had the malformed record stayed in the queue, each further poll would meet it again and the
    // good record would never be reached.
    EXPECT_EQ(unconsumedRecords(), 1u) << "only the good record is left";
    EXPECT_EQ(pollOne().valueType, VT_DOUBLE);
    EXPECT_STREQ(sim.event->path, "/dev8/test/good");
  }
}

// The limit is inclusive: maxDataSize bytes fit, one more raises an error. The refused record is
// consumed, so the record behind it is still delivered.
TEST_F(Poll, LargestRecordIsReturnedOneByteMoreIsRefused) {
  std::vector<uint8_t> data = sendLargestAndOneByteMore();
  sendRecord("/dev8/test/after", VT_DOUBLE, bytesOf(1.0));

  QVEvent& event = pollOne();
  EXPECT_STREQ(event.path, "/dev8/test/big");
  ASSERT_EQ(event.length, QVEvent::maxDataSize);
  EXPECT_EQ(std::memcmp(event.data, data.data(), QVEvent::maxDataSize), 0);
  // Starts after the successful poll, so the single line counted belongs to the refused record.
  LogCapture log(logging::trace);
  EXPECT_THROW(connection.poll(sim.event.get(), 5000), QVAPILengthException);
  EXPECT_EQ(log.count("Node data larger than max event size"), 1u);
  EXPECT_STREQ(pollOne().path, "/dev8/test/after");
}

// In place, the event points at the received bytes instead of a copy in
// its own storage: a record gathered from several receives, the records
// of a run, and the same size limit as a copy.
TEST_F(Poll, InPlaceEventsPointAtTheReceivedBytes) {
  using APIDeserializer::EventData;
  std::vector<uint8_t> data = sendLargestAndOneByteMore();
  // The helper returns the bytes of the larger record; without the last one they are those of the
  // largest record that fits.
  data.pop_back();
  for (const double v : {1.0, 2.0, 3.0}) {
    sendRecord("/dev8/test/a", VT_DOUBLE, bytesOf(v));
  }
  sendRecord("/dev8/test/end", VT_DOUBLE, bytesOf(4.0));
  // The takes further down do not pump, so everything up to this last record must be queued first.
  // 22 is the 8-byte header plus the 14 characters of the path.
  ASSERT_TRUE(sim.pumpUntil([](const SessionRawSeqRD_t& r) {
    return r.messageType == MSG_DATA && r.payloadLength > 22 && std::memcmp(r.payload + 8, "/dev8/test/end", 14) == 0;
  }));
  const auto inPlaceValue = [](const QVEvent& event) {
    EXPECT_NE(event.value, event.data) << "not copied";
    EXPECT_EQ(event.length, sizeof(double));
    double value = 0.0;
    // Copied out because the received bytes need not be aligned for a double.
    std::memcpy(&value, event.value, sizeof value);
    return value;
  };

  QVEvent& event = *sim.event;
  connection.poll(&event, 5000, EventData::inPlace);
  EXPECT_STREQ(event.path, "/dev8/test/big");
  EXPECT_NE(event.value, event.data) << "not copied";
  ASSERT_EQ(event.length, QVEvent::maxDataSize);
  EXPECT_EQ(std::memcmp(event.value, data.data(), QVEvent::maxDataSize), 0);
  // The limit applies although nothing would be copied, so a record is accepted or refused alike
  // in both modes. The refused record is consumed, and the take below finds the next one.
  EXPECT_THROW(connection.poll(&event, 5000, EventData::inPlace), QVAPILengthException);
  ASSERT_TRUE(connection.takeQueuedStreamedRecord(event, EventData::inPlace));
  EXPECT_STREQ(event.path, "/dev8/test/a");
  EXPECT_EQ(inPlaceValue(event), 1.0);
  std::vector<double> run;
  // The path "/dev8/test/a" has 12 characters. The take above returned 1.0, so the run picks up
  // 2.0 and 3.0 and stops at the record with the other path.
  connection.takeQueuedRun(
      event, 12, 64, [&](QVEvent& queued) { run.push_back(inPlaceValue(queued)); }, EventData::inPlace);
  EXPECT_EQ(run, (std::vector<double>{2.0, 3.0}));
  EXPECT_STREQ(pollOne().path, "/dev8/test/end");
  // The same event was used in place before, so value must be set back to the event's own storage
  // and not keep pointing at received bytes.
  EXPECT_EQ(event.value, event.data) << "copied by default";
}

TEST_F(Poll, RepliesNobodyWaitsForAreClearedErrorRepliesAreKept) {
  const double value = 1.0;
  connection.setDoubleData("/dev8/oscs/0/freq", &value, ConnectionState::SET_MODE_ASYNC);
  connection.setDoubleData("/qv/about/revision", &value, ConnectionState::SET_MODE_ASYNC);
  // The second set fails on the server. Once its error has arrived, it lies in the queue ahead of
  // the record sent next, and the poll has to get past it.
  ASSERT_TRUE(sim.pumpUntil([](const SessionRawSeqRD_t& r) { return r.messageType == MSG_ERROR; }));
  sendRecord("/dev8/test/after", VT_DOUBLE, bytesOf(1.0));
  EXPECT_STREQ(pollOne().path, "/dev8/test/after");
  // The error reply has left the queue too, yet it is not lost: the sync below still raises it.
  EXPECT_EQ(unconsumedRecords(), 0u);
  connection.poll(sim.event.get(), 100);
  EXPECT_EQ(sim.event->valueType, VT_NONE);
  try {
    connection.sync();
    FAIL() << "the error reply of the asynchronous set was lost";
  } catch (const QVAPIServerException& e) {
    EXPECT_EQ(e.getStatusCode(), 0x8013);
  }
  // The stored error was raised before any sync request went out.
  EXPECT_TRUE(sim.received(MSG_SYNC).empty());
  // The error is reported once. With it gone, this sync runs through.
  connection.sync();
}

// The take without pump serves plain streamed records only: it stops at a
// reply (whose error must be kept), leaves scope records to the tracker and
// raises what the poll raises for a malformed record, after consuming it.
TEST_F(Poll, QueuedTakeServesPlainRecordsAndLeavesTheRestToThePoll) {
  const auto hasPath = [](const std::string& path) {
    // The path is captured by value, because the returned predicate is used after the argument is
    // gone. It compares only the beginning, so a longer path that starts the same matches too.
    return [path](const SessionRawSeqRD_t& r) {
      return r.messageType == MSG_DATA && r.payloadLength >= 8 + path.size() &&
             std::memcmp(r.payload + 8, path.data(), path.size()) == 0;
    };
  };
  QVEvent& event = *sim.event;
  EXPECT_FALSE(connection.takeQueuedStreamedRecord(event)) << "nothing queued";

  sendRecord("/dev8/test/first", VT_DOUBLE, bytesOf(1.0));
  ASSERT_TRUE(sim.pumpUntil(hasPath("/dev8/test/first")));
  const double value = 1.0;
  // Setting this node fails on the server, which puts an error reply between the first and the
  // second record.
  connection.setDoubleData("/qv/about/revision", &value, ConnectionState::SET_MODE_ASYNC);
  ASSERT_TRUE(sim.pumpUntil([](const SessionRawSeqRD_t& r) { return r.messageType == MSG_ERROR; }));
  sendRecord("/dev8/test/second", VT_DOUBLE, bytesOf(2.0));
  ASSERT_TRUE(sim.pumpUntil(hasPath("/dev8/test/second")));

  ASSERT_TRUE(connection.takeQueuedStreamedRecord(event));
  EXPECT_STREQ(event.path, "/dev8/test/first");
  EXPECT_EQ(event.valueType, VT_DOUBLE);
  // Taken before the refused take, to show that returning false consumes nothing.
  const size_t queued = unconsumedRecords();
  EXPECT_FALSE(connection.takeQueuedStreamedRecord(event)) << "a reply comes next";
  EXPECT_EQ(unconsumedRecords(), queued);
  // The poll goes past the reply that stopped the take and keeps its error for the sync below.
  EXPECT_STREQ(pollOne().path, "/dev8/test/second");
  EXPECT_THROW(connection.sync(), QVAPIServerException) << "the error reply was kept";

  sendBlock(MSG_DATA, {1, 0, 1, 0, 0});
  sendRecord("/dev8/test/good", VT_DOUBLE, bytesOf(3.0));
  ASSERT_TRUE(sim.pumpUntil(hasPath("/dev8/test/good")));
  // With 5 bytes the record has no complete header. The take returns false and leaves it in place;
  // the poll then raises the error and consumes it.
  EXPECT_FALSE(connection.takeQueuedStreamedRecord(event)) << "too short for a header: left to the poll";
  EXPECT_THROW(connection.poll(&event, 1000), QVException);
  ASSERT_TRUE(connection.takeQueuedStreamedRecord(event));
  EXPECT_STREQ(event.path, "/dev8/test/good");

  sendBlock(MSG_DATA, dataRecord(VT_DOUBLE, 1, std::string(256, 'p'), bytesOf(4.0)));
  sendRecord("/dev8/test/good", VT_DOUBLE, bytesOf(5.0));
  ASSERT_TRUE(sim.pumpUntil(hasPath("/dev8/test/good")));
  // This header is complete but the path is one character over the limit of 255. Here the take
  // itself raises the error, and consumes the record before it does.
  EXPECT_THROW(connection.takeQueuedStreamedRecord(event), QVAPILengthException);
  ASSERT_TRUE(connection.takeQueuedStreamedRecord(event)) << "the malformed record was consumed";
  EXPECT_STREQ(event.path, "/dev8/test/good");

  sendBlock(MSG_DATA, dataRecord(VT_SCOPE_WAVE, 1, scopePath, std::vector<uint8_t>(64)));
  ASSERT_TRUE(sim.pumpUntil(hasPath(scopePath)));
  EXPECT_FALSE(connection.takeQueuedStreamedRecord(event)) << "scope records go to their tracker";
  // The scope record is still there for the poll.
  EXPECT_EQ(unconsumedRecords(), 1u);
}

// The run take continues the event's stream only: a record of another
// value type, another spelling of the path, another path, a reply or a
// record cut inside its path ends the run and stays for the ordinary take,
// in order; the run stops at its limit.
TEST_F(Poll, QueuedRunTakesOnlyRecordsThatContinueTheEventsStream) {
  const std::string a = "/dev8/test/a";
  std::vector<double> run;
  const auto valueOf = [](const QVEvent& event) {
    double value = 0.0;
    EXPECT_EQ(event.length, sizeof value);
    std::memcpy(&value, event.data, sizeof value);
    return value;
  };
  // The event passed in defines the stream: its path and value type are what the following records
  // must match. The number returned has to agree with the number of callbacks, and the limit
  // defaults to more than is ever queued here.
  const auto takeRun = [&](size_t limit = 64) {
    run.clear();
    const size_t taken = connection.takeQueuedRun(*sim.event, a.size(), limit, [&](QVEvent& event) {
      EXPECT_STREQ(event.path, "/dev8/test/a");
      EXPECT_EQ(event.count, 1u);
      run.push_back(valueOf(event));
    });
    EXPECT_EQ(taken, run.size());
    return run;
  };
  using Values = std::vector<double>;
  for (const double v : {1.0, 2.0, 3.0, 4.0}) {
    sendRecord(a, VT_DOUBLE, bytesOf(v));
  }
  // From here on each record breaks the stream in another way: the value type, the spelling of the
  // path, a payload cut short and a different path.
  sendRecord(a, VT_INTEGER, bytesOf(int64_t{7}));
  sendRecord(a, VT_DOUBLE, bytesOf(5.0));
  sendRecord("/DEV8/TEST/A", VT_DOUBLE, bytesOf(6.0));
  sendRecord(a, VT_DOUBLE, bytesOf(7.0));
  std::vector<uint8_t> cut = dataRecord(VT_DOUBLE, 1, a, bytesOf(8.0));
  // 8 + 12 - 1 = 19 bytes, so the last character of the path is missing.
  cut.resize(8 + a.size() - 1);
  sendBlock(MSG_DATA, cut);
  sendRecord("/dev8/test/b", VT_DOUBLE, bytesOf(9.0));
  ASSERT_TRUE(sim.pumpUntil([](const SessionRawSeqRD_t& r) {
    return r.messageType == MSG_DATA && r.payloadLength > 20 && std::memcmp(r.payload + 8, "/dev8/test/b", 12) == 0;
  }));

  QVEvent& event = *sim.event;
  ASSERT_TRUE(connection.takeQueuedStreamedRecord(event));
  // The ordinary take returned 1.0 and set the stream. A limit of 2 gives 2.0 and 3.0 and leaves
  // 4.0, which the next run takes up.
  EXPECT_EQ(takeRun(2), (Values{2.0, 3.0})) << "the limit";
  EXPECT_EQ(takeRun(), (Values{4.0}));
  // An empty run must leave the queue as it is, so the integer record can still be taken in its
  // turn.
  const size_t queued = unconsumedRecords();
  EXPECT_EQ(takeRun(), Values{}) << "another value type";
  EXPECT_EQ(unconsumedRecords(), queued);
  ASSERT_TRUE(connection.takeQueuedStreamedRecord(event));
  EXPECT_EQ(event.valueType, VT_INTEGER);
  // The stream is now that of the integer. The 5.0 behind it has the same path but is a double
  // again, so it does not continue it.
  EXPECT_EQ(takeRun(), Values{}) << "the integer's stream ends here";
  ASSERT_TRUE(connection.takeQueuedStreamedRecord(event));
  EXPECT_EQ(valueOf(event), 5.0);
  EXPECT_EQ(takeRun(), Values{}) << "another spelling";
  ASSERT_TRUE(connection.takeQueuedStreamedRecord(event));
  EXPECT_STREQ(event.path, "/DEV8/TEST/A");
  ASSERT_TRUE(connection.takeQueuedStreamedRecord(event));
  EXPECT_EQ(valueOf(event), 7.0);
  // The run ends quietly at the damaged record. It takes the ordinary take to raise the error and
  // consume it.
  EXPECT_EQ(takeRun(), Values{}) << "cut inside its path";
  EXPECT_THROW(connection.takeQueuedStreamedRecord(event), QVException);
  ASSERT_TRUE(connection.takeQueuedStreamedRecord(event));
  EXPECT_STREQ(event.path, "/dev8/test/b");
  // The callback fails the test if it is called at all.
  EXPECT_EQ(connection.takeQueuedRun(event, 12, 64, [](QVEvent&) { ADD_FAILURE(); }), 0u) << "nothing queued";

  // A reply ends a run as it ends the ordinary take.
  sendRecord(a, VT_DOUBLE, bytesOf(10.0));
  sendRecord(a, VT_DOUBLE, bytesOf(11.0));
  const double value = 1.0;
  connection.setDoubleData("/qv/about/revision", &value, ConnectionState::SET_MODE_ASYNC);
  ASSERT_TRUE(sim.pumpUntil([](const SessionRawSeqRD_t& r) { return r.messageType == MSG_ERROR; }));
  sendRecord(a, VT_DOUBLE, bytesOf(12.0));
  // The three records share path and length, so the wait has to look at the value. As a
  // little-endian double 12.0 ends in the bytes 0x28 0x40, while 10.0 ends in 0x24 0x40 and 11.0
  // in 0x26 0x40.
  ASSERT_TRUE(sim.pumpUntil([](const SessionRawSeqRD_t& r) {
    return r.messageType == MSG_DATA && r.payloadLength == 8 + 12 + 8 && r.payload[8 + 12 + 7] == 0x40 &&
           r.payload[8 + 12 + 6] == 0x28;
  }));
  ASSERT_TRUE(connection.takeQueuedStreamedRecord(event));
  EXPECT_EQ(valueOf(event), 10.0);
  EXPECT_EQ(takeRun(), (Values{11.0})) << "a reply comes next";
  // The poll steps over the reply that ended the run and returns the record behind it.
  EXPECT_EQ(valueOf(pollOne()), 12.0);
  EXPECT_THROW(connection.sync(), QVAPIServerException) << "the error reply was kept";
}

// A run goes on only through records whose path is the event's byte for
// byte: a path of the same length that differs in one byte ends it,
// wherever that byte lies, in short paths and in long ones.
TEST_F(Poll, QueuedRunEndsAtAPathThatDiffersInOneByte) {
  const std::string longest = "/dev8/test/abcdefghij";
  QVEvent& event = *sim.event;
  const auto takeRun = [&] {
    return connection.takeQueuedRun(event, std::strlen(event.path), 64, [](QVEvent&) {});
  };
  // The lengths lie around 8 and 16. A comparison in steps of eight bytes would meet less than one
  // step (7), exact steps (8 and 16), one byte left over (9 and 17) and several left over (21).
  for (const size_t length : {1u, 7u, 8u, 9u, 16u, 17u, 21u}) {
    const std::string path = longest.substr(0, length);
    // The first, the middle and the last byte; for length 7 these are 0, 3 and 6. With length 1
    // all three are byte 0.
    for (const size_t at : {size_t{0}, length / 2, length - 1}) {
      std::string other = path;
      // Flipping the lowest bit gives a different character and keeps the length, so neither the
      // length nor a missing byte can give the difference away.
      other[at] = static_cast<char>(other[at] ^ 1);
      const std::string name = path + " against " + other;
      sendRecord(path, VT_DOUBLE, bytesOf(1.0));
      sendRecord(path, VT_DOUBLE, bytesOf(2.0));
      sendRecord(other, VT_DOUBLE, bytesOf(3.0));
      sendRecord(path, VT_DOUBLE, bytesOf(4.0));
      sendRecord("/dev8/test/end", VT_DOUBLE, bytesOf(5.0));
      ASSERT_TRUE(sim.pumpUntil([](const SessionRawSeqRD_t& r) {
        return r.messageType == MSG_DATA && r.payloadLength == 8 + 14 + 8 &&
               std::memcmp(r.payload + 8, "/dev8/test/end", 14) == 0;
      })) << name;
      ASSERT_TRUE(connection.takeQueuedStreamedRecord(event)) << name;
      // Takes 2.0 and stops at the changed path. That record and the 4.0 behind it then each begin
      // a stream of their own that nothing continues.
      EXPECT_EQ(takeRun(), 1u) << name << ": the same path";
      ASSERT_TRUE(connection.takeQueuedStreamedRecord(event)) << name;
      EXPECT_EQ(std::string(event.path), other) << name;
      EXPECT_EQ(takeRun(), 0u) << name;
      ASSERT_TRUE(connection.takeQueuedStreamedRecord(event)) << name;
      EXPECT_EQ(std::string(event.path), path) << name;
      EXPECT_EQ(takeRun(), 0u) << name;
      ASSERT_TRUE(connection.takeQueuedStreamedRecord(event)) << name;
      EXPECT_EQ(std::string(event.path), "/dev8/test/end") << name;
    }
  }
}

TEST_F(Poll, VectorFramesBecomeItemsOfCountOne) {
  const std::string wave = "/dev8/awgs/0/waveform/waves/0";
  std::vector<uint16_t> values(3000);
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] = static_cast<uint16_t>(i * 3);
  }
  // 3000 values of 2 bytes are 6000 bytes, more than one frame of 4096 can hold, so the vector
  // arrives in several records.
  sim.simulator.call("send_vector", {{"path", wave},
                                     {"values", values},
                                     {"elem_type", VECTOR_ELEMENT_UINT16},
                                     {"session", sim.session},
                                     {"frame_bytes", 4096}});
  std::vector<uint16_t> joined;
  // The limit on the frames ends the loop if the elements never add up to the full vector.
  for (uint32_t frame = 0; joined.size() < values.size() && frame < 10; ++frame) {
    SCOPED_TRACE(frame);
    QVEvent& event = pollOne();
    ASSERT_EQ(event.valueType, VT_VECTOR_DATA);
    EXPECT_EQ(event.count, 1u);
    EXPECT_EQ(std::string(event.path), wave);
    const QVVectorItem item = readVectorItem(event);
    EXPECT_EQ(item.totalElements, values.size());
    // The offset counts elements, not bytes: it must equal the number already joined, which shows
    // that no frame is missing, repeated or out of order.
    EXPECT_EQ(item.blockOffset, joined.size());
    EXPECT_EQ(item.blockIndex, frame);
    const auto* first = reinterpret_cast<const uint16_t*>(event.data + vectorItemDataOffset);
    joined.insert(joined.end(), first, first + item.blockElements);
    // The flag may be set only on the frame that completes the vector.
    EXPECT_EQ(item.flags, joined.size() == values.size() ? vectorItemLastBlock : 0);
  }
  EXPECT_EQ(joined, values);

  // The count in the record header does not matter.
  const auto frames = sim.simulator.sent(-1, MSG_DATA);
  const std::vector<uint8_t> raw = SimulatorProcess::fromHex(frames.at(0).at("raw").get<std::string>());
  // The data of the first frame is sent again without its headers and path, this time with a count
  // of 5 in the new record header. The event must still report one item.
  sendRecord(wave, VT_VECTOR_DATA, std::vector<uint8_t>(raw.begin() + 12 + 8 + wave.size(), raw.end()), 5);
  EXPECT_EQ(pollOne().count, 1u);
}

TEST_F(Poll, ScopeShotsAreReassembledBesideOtherStreams) {
  sim.simulator.call("stream_config", {{"path", scopePath},
                                       {"bits", 12},
                                       {"channels", 3},
                                       {"length", 1000},
                                       {"frame_words", 96},
                                       {"frames_per_record", 3}});
  connection.subscribe(demod0, true);
  // Demodulator records arrive before, between and after the shots.
  const auto valueType = [](const SessionRawSeqRD_t& r) {
    // The value type is the first two payload bytes, low byte first. Other messages and payloads
    // that are too short give -1, which matches no type.
    return r.messageType == MSG_DATA && r.payloadLength >= 2 ? r.payload[0] | (r.payload[1] << 8) : -1;
  };
  uint64_t lastScope = 0;
  // This predicate keeps state: each scope record it sees raises lastScope, and a demodulator
  // record counts only with a higher sequence number. That is how one is known to lie behind the
  // scope records seen so far.
  const auto demodAfterScope = [&](const SessionRawSeqRD_t& r) {
    if (valueType(r) == VT_SCOPE_WAVE) {
      lastScope = std::max(lastScope, r.sequence);
    }
    return valueType(r) == VT_DEMOD_SAMPLE && r.sequence > lastScope;
  };
  for (int shot = 0; shot < 2; ++shot) {
    ASSERT_TRUE(sim.pumpUntil(demodAfterScope));
    sim.simulator.call("scope_shot", {{"path", scopePath}, {"session", sim.session}});
    ASSERT_TRUE(sim.pumpUntil([&](const SessionRawSeqRD_t& r) { return valueType(r) == VT_SCOPE_WAVE; }));
  }
  ASSERT_TRUE(sim.pumpUntil(demodAfterScope));
  std::vector<Delivered> shots;
  size_t demodRecords = 0;
  // Bounds the loop: without a deadline it would poll on for ever if a shot were never completed.
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (shots.size() < 2 && std::chrono::steady_clock::now() < end) {
    QVEvent& event = pollOne();
    // Level 6 connections get the extended scope record.
    if (event.valueType == VT_SCOPE_WAVE_EX) {
      shots.push_back(readRecord(event));
    } else {
      // A poll that timed out leaves VT_NONE in the event and adds nothing.
      demodRecords += event.valueType == VT_DEMOD_SAMPLE;
    }
  }
  ASSERT_EQ(shots.size(), 2u);
  // The demodulator records must keep coming through while the parts of a shot are being
  // collected.
  EXPECT_GT(demodRecords, 0u);
  for (const Delivered& d : shots) {
    EXPECT_EQ(d.path, scopePath);
    // Each shot arrives as one record with all its 1000 samples, although it was sent in frames of
    // 96 words.
    EXPECT_EQ(d.samplecount, 1000u);
    EXPECT_EQ(d.blockmarker, 1);
    EXPECT_EQ(d.flags, 0);
    EXPECT_TRUE(d.samples == sineWords12(1000, 2));
  }
}

TEST_F(Poll, SyncForgetsTheScopeRecordsHeldForAnUnfinishedShot) {
  // Frame 7, the last of the shot, never comes: its first frames stay held.
  sim.simulator.call("stream_config", {{"path", scopePath},
                                       {"bits", 12},
                                       {"channels", 3},
                                       {"length", 1000},
                                       {"frame_words", 96},
                                       {"drop_frames", {7}}});
  sim.simulator.call("scope_shot", {{"path", scopePath}, {"session", sim.session}});
  // At least one record of the shot must have arrived, otherwise the poll below would find nothing
  // for the wrong reason.
  ASSERT_TRUE(sim.pumpUntil([](const SessionRawSeqRD_t& r) { return r.messageType == MSG_DATA; }));
  // An incomplete shot is not handed out, so the event stays empty. The records are not consumed
  // either, as they are still needed should the rest arrive.
  connection.poll(sim.event.get(), 300);
  ASSERT_EQ(sim.event->valueType, VT_NONE);
  ASSERT_GT(unconsumedRecords(), 0u) << "the tracker holds the records";

  // Gives up the unfinished shot. Its records are released, and its frames cannot get mixed up
  // with those of the next one.
  connection.sync();
  EXPECT_EQ(unconsumedRecords(), 0u);
  // An empty list switches the dropping off, so the next shot arrives complete.
  sim.simulator.call("stream_config", {{"path", scopePath}, {"drop_frames", json::array()}});
  sim.simulator.call("scope_shot", {{"path", scopePath}, {"session", sim.session}});
  QVEvent& event = pollOne();
  ASSERT_EQ(event.valueType, VT_SCOPE_WAVE_EX);
  const Delivered d = readRecord(event);
  EXPECT_EQ(d.samplecount, 1000u) << "the first record after the sync is the new shot";
  // Block number 0 and no flags: the new shot shows no trace of the one that was given up.
  EXPECT_EQ(d.blocknumber, 0u);
  EXPECT_EQ(d.flags, 0);
  EXPECT_TRUE(d.samples == sineWords12(1000, 2));
}
