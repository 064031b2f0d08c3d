// Event polling of the core connection against the simulator: single events
// as nodes, polling into node trees with flags and time bases, timestamps
// of untimed values, and the check of asynchronous replies.

#include "CommandLog/CommandLogCodes.hpp"
#include "CoreConnection/DeviceTimestamps.hpp"
#include "CoreNode/qvData.hpp"
#include "CoreNode/qvNodeNone.hpp"
#include "CoreNode/SampleWire.hpp"
#include "InterruptCheck.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"
#include "SimulatedCoreConnection.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace vextro {
namespace testing {
namespace {

// Feeds hand-made records through the simulator and checks how pollEvent and poll turn them into
// nodes. The hex helpers build the payloads, sendRecord queues them under a path, and a poll then
// files them in a CoreNodeTree keyed by lower-case path. State that outlives a single poll matters
// throughout: the timestamp of each device, the tracked asynchronous requests and the events still
// waiting. Tests that depend on a record having arrived either poll until it shows or first make a
// blocking request.
std::string demodHex(uint64_t timestamp) {
  qvDemodSample sample;
  sample.timestamp = timestamp;
  sample.x = 1.5;
  return hexOf(sample);
}

// The tag comes first in the arguments but last in the wire struct. The tests pass result 0, so a
// logged error concerns tracking and not a failed command.
std::string asyncReplyHex(uint32_t tag, uint16_t command, uint16_t result) {
  const CoreAsyncReplyWire item{100, 200, command, result, tag};
  return hexOf(item);
}

/// The timestamps of every sample of an untimed double node.
std::vector<uint64_t> doubleTimestamps(const qvNode::Ptr_t& node) {
  // The node must hold CoreDouble data, as the cast gives null for another type.
  std::vector<uint64_t> out;
  for (const auto& chunk : std::dynamic_pointer_cast<qvData<CoreDouble>>(node)->chunks()) {
    for (const CoreDouble& sample : chunk->samples) {
      out.push_back(sample.timestamp);
    }
  }
  return out;
}

/// Polls until `done` or 10 s have passed.
void pollUntil(CoreConnection& connection, CoreNodeTree& tree, const std::function<bool()>& done,
               uint32_t flags = 0) {
  // The condition is tested before each poll, so nothing is read once it holds. Running out of
  // time is not reported here; the checks after the call have to notice it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < end) {
    connection.poll(0.05, 10, tree, flags, 1);
  }
}

TEST(CoreConnectionPollEvent, NothingArrivingGivesAnEmptyNode) {
  SimulatedCoreConnection c;
  c.logOn(LOG_POLL_EVENT);
  const qvNode::Ptr_t node = c.connection.pollEvent(30);
  // A timeout gives a node object of its own type instead of null, so callers can use the result
  // without a null check.
  EXPECT_NE(std::dynamic_pointer_cast<qvNodeNone>(node), nullptr);
  EXPECT_FALSE(node->timestamped());
  std::string entry;
  c.connection.takeLastLogEntry(entry);
  EXPECT_EQ(entry, "daq.pollEvent(30)");
}

TEST(CoreConnectionPollEvent, EventsBecomePreparedAndStampedNodes) {
  SimulatedCoreConnection c;
  // The order matters: the demodulator sample moves the device to 7000, and the untimed rate
  // behind it takes that stamp.
  c.sendRecord("/dev8/demods/0/sample", VT_DEMOD_SAMPLE, demodHex(7000));
  c.sendRecord("/dev8/demods/0/rate", VT_DOUBLE, hexOf(250.0));
  c.sendRecord("/dev8/demods/0/rate", VT_ASYNC_REPLY, asyncReplyHex(3, 6, 0));
  const qvNode::Ptr_t demod = c.connection.pollEvent(5000);
  ASSERT_NE(std::dynamic_pointer_cast<qvData<qvDemodSample>>(demod), nullptr);
  EXPECT_EQ(demod->chunkCount(), 1u);
  EXPECT_DOUBLE_EQ(demod->timeBase(), 1.0 / 60e6);
  EXPECT_EQ(demod->lastTimestamp(), 7000u);
  EXPECT_EQ(c.connection.deviceTimestamp("dev8"), 7000u);
  const qvNode::Ptr_t rate = c.connection.pollEvent(5000);
  EXPECT_EQ(doubleTimestamps(rate), std::vector<uint64_t>{7000});
  EXPECT_EQ(rate->lastValue(), 250.0);
  const qvNode::Ptr_t reply = c.connection.pollEvent(5000);
  // A reply becomes a node of its own sample type even though it shares its path with the double
  // before it.
  const auto replies = std::dynamic_pointer_cast<qvData<CoreAsyncReply>>(reply);
  ASSERT_NE(replies, nullptr);
  EXPECT_EQ(replies->lastSample().tag, 3u);
  // Type 64 has no node type, so pollEvent throws instead of returning an empty node.
  c.sendRecord("/dev8/x", 64, "00");
  EXPECT_EQ(thrownMessage([&] { c.connection.pollEvent(5000); }), "Unknown event type.");
}

// An interrupt of the wait for a new event's time base leaves the event to
// the next pollEvent, ahead of those after it.
TEST(CoreConnectionPollEvent, AnInterruptWhileTheEventAsksForItsTimeBaseLeavesItToTheNextPollEvent) {
  SimulatedCoreConnection c;
  // The time base reply is held back for 1 s and the interrupt fires after 200 ms, so it strikes
  // after the event was taken but before its node is complete.
  c.simulator.call("inject", {{"action", "delay"}, {"path", "/dev8/system/properties/timebase"}, {"delay", 1.0}});
  c.sendRecord("/dev8/demods/0/sample", VT_DEMOD_SAMPLE, demodHex(7000));
  c.sendRecord("/dev8/demods/0/sample", VT_DEMOD_SAMPLE, demodHex(7100));
  {
    const auto interruptAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    // The check ends with this block, so the polls below run without an interrupt.
    const ScopedInterruptCheck check([&] { return std::chrono::steady_clock::now() >= interruptAt; });
    EXPECT_THROW(c.connection.pollEvent(5000), QVInterruptException);
  }
  // Getting 7000 before 7100 shows that the interrupted event was neither lost nor overtaken, and
  // its time base is now fetched after all.
  for (const uint64_t timestamp : {7000u, 7100u}) {
    const qvNode::Ptr_t demod = c.connection.pollEvent(5000);
    ASSERT_NE(std::dynamic_pointer_cast<qvData<qvDemodSample>>(demod), nullptr) << timestamp;
    EXPECT_EQ(demod->lastTimestamp(), timestamp);
    EXPECT_DOUBLE_EQ(demod->timeBase(), 1.0 / 60e6);
  }
}

TEST(CoreConnectionPoll, UntimedValuesFollowTheDeviceTimestamp) {
  // Starts the microsecond clock early, so that the server value further down gets a stamp above
  // 1.
  microsecondsSinceFirstUse();
  SimulatedCoreConnection c;
  CoreNodeTree tree;
  const std::string rate = "/dev8/demods/0/rate";
  for (double v : {1.0, 2.0, 3.0}) {
    c.sendRecord(rate, VT_DOUBLE, hexOf(v));
  }
  // The count comes first because operator[] on a missing path would insert an empty entry, which
  // would then be dereferenced.
  pollUntil(c.connection, tree, [&] { return tree.count(rate) && tree[rate]->lastValue() == 3.0; });
  EXPECT_EQ(doubleTimestamps(tree[rate]), (std::vector<uint64_t>{1, 2, 3}));
  // The timed sample sets the device to 7000. The next untimed value takes 7000 itself and the one
  // after it 7001, continuing the 1, 2, 3 from before.
  c.sendRecord("/dev8/demods/0/sample", VT_DEMOD_SAMPLE, demodHex(7000));
  c.sendRecord(rate, VT_DOUBLE, hexOf(4.0));
  c.sendRecord(rate, VT_DOUBLE, hexOf(5.0));
  pollUntil(c.connection, tree, [&] { return tree[rate]->lastValue() == 5.0; });
  EXPECT_EQ(doubleTimestamps(tree[rate]), (std::vector<uint64_t>{1, 2, 3, 7000, 7001}));
  EXPECT_EQ(c.connection.deviceTimestamp("dev8"), 7001u);

  // A server value takes the microsecond clock and leaves the device alone.
  c.sendRecord("/qv/about/revision", VT_INTEGER, hexOf(int64_t(70000)));
  pollUntil(c.connection, tree, [&] { return tree.count("/qv/about/revision") != 0; });
  EXPECT_GT(tree["/qv/about/revision"]->lastTimestamp(), 1u);
  EXPECT_EQ(c.connection.deviceTimestamp("dev8"), 7001u);

  // A new session starts the device over: the next value reports the inversion.
  LogCapture log(logging::status);
  c.connection.disconnect();
  c.connection.connect();
  // Waits for the second session, since a record sent earlier could miss the new connection.
  c.simulator.waitSession(5.0, 2);
  c.sendRecord(rate, VT_DOUBLE, hexOf(6.0));
  pollUntil(c.connection, tree, [&] { return tree[rate]->lastValue() == 6.0; });
  // The node still ends at 7001 while the device is back at 1, and this step backwards is what
  // gets reported.
  EXPECT_EQ(doubleTimestamps(tree[rate]).back(), 1u);
  EXPECT_EQ(log.count("Timestamp inversion on path /dev8/demods/0/rate"), 1u);
  // The inversion is expected after a reconnect, so nothing above status level may be logged.
  for (const auto& record : log.records()) {
    EXPECT_EQ(record.severity, logging::status);
  }
}

TEST(CoreConnectionPoll, NewNodesTakeChunksFlagsAndTimeBaseAndLowerCasePaths) {
  SimulatedCoreConnection c;
  CoreNodeTree tree;
  c.sendRecord("/dev8/demods/0/sample", VT_DEMOD_SAMPLE, demodHex(1000));
  c.sendRecord("/DEV8/DEMODS/0/SAMPLE", VT_DEMOD_SAMPLE, demodHex(2000));
  // The payload of a timed double is the 8-byte timestamp followed by the 8-byte value.
  c.sendRecord("/dev8/pids/0/stream/value", VT_DOUBLE_TS, hexOf(uint64_t(5)) + hexOf(0.5));
  c.sendRecord("/dev8/pids/0/stream/other", VT_DOUBLE_TS, hexOf(uint64_t(5)) + hexOf(0.5));
  // Four records make three nodes, because the first two differ only in the case of their path.
  const auto enough = [&] { return tree.size() == 3; };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!enough() && std::chrono::steady_clock::now() < end) {
    // Polls directly because pollUntil always asks for one chunk and this test needs three. The
    // flags 13 | 2 add up to 15.
    c.connection.poll(0.05, 10, tree, 13 | 2, 3);
  }
  ASSERT_EQ(tree.size(), 3u);
  const auto demod = std::dynamic_pointer_cast<qvData<qvDemodSample>>(tree.at("/dev8/demods/0/sample"));
  ASSERT_NE(demod, nullptr);
  // The three chunks exist from the creation of the node, although only two samples have arrived.
  EXPECT_EQ(demod->chunkCount(), 3u);
  EXPECT_EQ(demod->lastTimestamp(), 2000u) << "both spellings land in one node";
  EXPECT_DOUBLE_EQ(demod->timeBase(), 1.0 / 60e6);
  for (const auto& chunk : demod->chunks()) {
    EXPECT_TRUE(chunk->fill_holes);
    EXPECT_TRUE(chunk->detect_loss);
    EXPECT_TRUE(chunk->throw_on_loss);
  }
  // Both nodes came from the same poll with equal payloads, so the path alone makes the
  // difference.
  EXPECT_TRUE(tree.at("/dev8/pids/0/stream/value")->equisampled());
  EXPECT_FALSE(tree.at("/dev8/pids/0/stream/other")->equisampled());

  // Nodes the tree already holds keep what they have.
  c.sendRecord("/dev8/demods/0/sample", VT_DEMOD_SAMPLE, demodHex(3000));
  // This poll passes flags 0 and one chunk, yet the node keeps three chunks and its fill_holes
  // setting: both are applied when a node is created.
  pollUntil(c.connection, tree, [&] { return demod->lastTimestamp() == 3000u; }, 0);
  EXPECT_TRUE(demod->chunks().back()->fill_holes);
  EXPECT_EQ(demod->chunkCount(), 3u);

  CoreNodeTree plain;
  c.sendRecord("/dev8/demods/0/sample", VT_DEMOD_SAMPLE, demodHex(4000));
  // A new tree creates the node afresh with flag 2 alone. None of the three switches is set, so
  // they come from the bits of 13.
  pollUntil(c.connection, plain, [&] { return !plain.empty(); }, 2);
  const auto& chunk = std::dynamic_pointer_cast<qvData<qvDemodSample>>(plain.begin()->second)->chunks().back();
  EXPECT_FALSE(chunk->fill_holes || chunk->detect_loss || chunk->throw_on_loss);
}

TEST(CoreConnectionPoll, DurationMustBePositiveAndTinyDurationsReadNothing) {
  SimulatedCoreConnection c;
  c.logOn(LOG_POLL);
  CoreNodeTree tree;
  EXPECT_EQ(thrownMessage([&] { c.connection.poll(0, 10, tree, 0, 1); }), "Recording time must be positive.");
  std::string entry;
  c.connection.takeLastLogEntry(entry);
  // The command is logged even though it is refused, so logging comes before the check of the
  // duration.
  EXPECT_EQ(entry, "daq.poll(   0.000000000, 10)");
  EXPECT_THROW(c.connection.poll(-1, 10, tree, 0, 1), QVException);
  c.sendRecord("/dev8/demods/0/rate", VT_DOUBLE, hexOf(1.0));
  // This blocking request returns after the earlier record has come in, so an empty tree below
  // means that the poll did not read it, not that it was late.
  c.connection.getDouble("/dev8/oscs/0/freq");
  // A duration of 0.1 microseconds passes the check for a positive value but is too short to read
  // an event.
  c.connection.poll(1e-7, 10, tree, 0, 1);
  EXPECT_TRUE(tree.empty());
  QVEvent event;
  // The record is still waiting, so the tiny poll did not drop it.
  c.connection.pollEventRaw(event, 5000);
  EXPECT_EQ(std::string(event.path), "/dev8/demods/0/rate");
}

TEST(CoreConnectionPoll, QuietPollTakesTheDurationAndLeavesTheTreeAlone) {
  SimulatedCoreConnection c;
  CoreNodeTree tree;
  const auto start = std::chrono::steady_clock::now();
  // The timeout of 100 ms is shorter than the duration, so the poll has to keep waiting after
  // empty reads until 0.5 s have passed.
  c.connection.poll(0.5, 100, tree, 0, 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_TRUE(tree.empty());
}

TEST(CoreConnectionPoll, UnknownEventTypeEndsThePollKeepingEarlierNodes) {
  SimulatedCoreConnection c;
  CoreNodeTree tree;
  c.sendRecord("/dev8/demods/0/rate", VT_DOUBLE, hexOf(1.0));
  c.sendRecord("/dev8/x", 65, "00");
  // Makes sure that both records are waiting, so the poll meets the good one and then the unknown
  // one.
  c.connection.getDouble("/dev8/oscs/0/freq");
  EXPECT_EQ(thrownMessage([&] { c.connection.poll(5, 100, tree, 0, 1); }), "Unknown event type.");
  // The tree is filled event by event, so the rate filed before the exception stays, while /dev8/x
  // leaves no node behind.
  EXPECT_EQ(tree.size(), 1u);
}

TEST(CoreConnectionPoll, AsyncRepliesAreFiledAndChecked) {
  SimulatedCoreConnection c;
  LogCapture log(logging::error);
  c.simulator.inject("error", {{"msg_type", 30}, {"path", "/dev8/demods/0/rate"}, {"code", 3}});
  // The three requests take tags 1, 2 and 3 in this order, which the condition and the expected
  // message below rely on.
  c.connection.asyncGetAsEvent("/dev8/demods/0/rate");
  c.connection.asyncSubscribe("/dev8/oscs/0/freq");
  c.connection.asyncUnsubscribe("/dev8/oscs/0/freq");
  CoreNodeTree tree;
  pollUntil(c.connection, tree, [&] {
    // Tag 3 belongs to the unsubscribe, the last request, so its reply means that the earlier ones
    // have been handled too.
    const auto found = tree.find("/dev8/oscs/0/freq");
    return found != tree.end() && std::dynamic_pointer_cast<qvData<CoreAsyncReply>>(found->second) &&
           std::dynamic_pointer_cast<qvData<CoreAsyncReply>>(found->second)->lastSample().tag == 3;
  });
  // The failed request is logged with its tag, command and path, and the poll goes on without
  // throwing. The two successful replies log nothing.
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"ASYNC: got error=3 reply for request with tag=1, cmd=6, path=/dev8/demods/0/rate"});
  // A reply nobody asked for.
  c.sendRecord("/dev8/x", VT_ASYNC_REPLY, asyncReplyHex(77, 4, 0));
  // Clearing after the send loses nothing, because replies are checked when a poll reads them.
  log.clear();
  pollUntil(c.connection, tree, [&] { return !log.messages().empty(); });
  EXPECT_EQ(log.messages(), std::vector<std::string>{"ASYNC: no request tracking with tag=77, cmd=4 on path '/dev8/x'."});
}

TEST(CoreConnectionPoll, RepliesNeverMixWithTheDataOfTheirPath) {
  SimulatedCoreConnection c;
  LogCapture log(logging::error);
  // This path gets a reply and no data, for comparison with the mixed path below.
  c.connection.asyncSubscribe("/dev8/oscs/0/freq");
  // The replies stand before and between the samples. The first one arrives while the tree has no
  // node for the path, so it must not fix the node's type.
  c.sendRecord("/dev8/demods/0/sample", VT_ASYNC_REPLY, asyncReplyHex(50, 4, 0));
  c.sendRecord("/dev8/demods/0/sample", VT_DEMOD_SAMPLE, demodHex(1000));
  c.sendRecord("/dev8/demods/0/sample", VT_DEMOD_SAMPLE, demodHex(2000));
  c.sendRecord("/dev8/demods/0/sample", VT_ASYNC_REPLY, asyncReplyHex(51, 4, 0));
  c.sendRecord("/dev8/demods/0/sample", VT_DEMOD_SAMPLE, demodHex(3000));
  CoreNodeTree tree;
  // Tags 50 and 51 belong to no request, so each reply logs one error and the count shows when
  // both were read.
  pollUntil(c.connection, tree, [&] { return log.messages().size() == 2; });
  const auto demod = std::dynamic_pointer_cast<qvData<qvDemodSample>>(tree.at("/dev8/demods/0/sample"));
  ASSERT_NE(demod, nullptr);
  std::vector<uint64_t> stamps;
  for (const auto& sample : demod->chunks().back()->samples) {
    stamps.push_back(sample.timestamp);
  }
  // The samples form one unbroken series, so a reply in between neither replaces the node nor
  // starts it over.
  EXPECT_EQ(stamps, (std::vector<uint64_t>{1000, 2000, 3000}));
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{
                "ASYNC: no request tracking with tag=50, cmd=4 on path '/dev8/demods/0/sample'.",
                "ASYNC: no request tracking with tag=51, cmd=4 on path '/dev8/demods/0/sample'."}));
  // Without data on its path the reply is kept as a node of its own.
  EXPECT_NE(std::dynamic_pointer_cast<qvData<CoreAsyncReply>>(tree.at("/dev8/oscs/0/freq")), nullptr);
}

TEST(CoreConnectionPoll, ASynchronousFallbackIsNotTracked) {
  SimulatedCoreConnection c({"--kind", "qvServer"}, QV_API_LEVEL1);
  LogCapture log(logging::error);
  c.connection.asyncSubscribe("/dev8/oscs/0/freq");
  // On this server the call falls back to the plain subscribe request, which is answered directly
  // and leaves no tracking entry.
  EXPECT_EQ(c.received(MSG_SUBSCRIBE).size(), 1u);
  // Tag 1 is what a first tracked request would have received. The error below therefore shows
  // that the fallback did not register one.
  c.sendRecord("/dev8/oscs/0/freq", VT_ASYNC_REPLY, asyncReplyHex(1, 4, 0));
  CoreNodeTree tree;
  pollUntil(c.connection, tree, [&] { return !log.messages().empty(); });
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"ASYNC: no request tracking with tag=1, cmd=4 on path '/dev8/oscs/0/freq'."});
}

} // namespace
} // namespace testing
} // namespace vextro
