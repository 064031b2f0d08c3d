// Tracking of asynchronous requests: replies checked against their request,
// the messages of mismatches, errors, unknown tags and time-outs, and the
// streaming paths whose get requests expire silently.

#include "CoreConnection/AsyncRequestTracker.hpp"
#include "CoreConnection/CoreConnection.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace vextro {
namespace testing {
namespace {

// Fills the three fields that the checks and the messages compare and print; the timestamps of the
// item are not set here.
AsyncReplyItem reply(uint32_t tag, uint16_t command, uint16_t result) {
  AsyncReplyItem item;
  item.tag = tag;
  item.command = command;
  item.resultCode = result;
  return item;
}

// The log is captured from debug level up, so an unexpected message of low severity also breaks
// the comparisons with the full message list.
class Tracker : public ::testing::Test {
protected:
  boost::shared_ptr<TimeTracker> clock = TimeTracker::create();
  AsyncRequestTracker tracker;
  LogCapture log{logging::debug};
};

// A get-as-event request expects command 6 in its reply. The command and the result code are
// checked separately, so a reply can cause no message, one, or two.
TEST_F(Tracker, RepliesAreCheckedAgainstTheirRequest) {
  struct Case {
    uint16_t command;
    uint16_t result;
    std::vector<std::string> messages;
  };
  // In the last case both checks fail. The error message then names the command of the reply, 5,
  // and not the 6 of the request.
  const Case cases[] = {
      {6, 0, {}},
      {4, 0, {"ASYNC: cmd=4 in reply with tag=7 does not match cmd=6 in the request with the same tag"}},
      {6, 3, {"ASYNC: got error=3 reply for request with tag=7, cmd=6, path=/dev8/demods/0/rate"}},
      {5, 3,
       {"ASYNC: cmd=5 in reply with tag=7 does not match cmd=6 in the request with the same tag",
        "ASYNC: got error=3 reply for request with tag=7, cmd=5, path=/dev8/demods/0/rate"}},
  };
  for (const Case& c : cases) {
    // Cleared for each case so that the messages belong to it alone. After the loop the log
    // therefore holds the records of the last case, whose two messages are the ones checked for
    // severity.
    log.clear();
    tracker.track(*clock, ASYNC_GET_AS_EVENT, "/dev8/demods/0/rate", 7);
    EXPECT_EQ(tracker.find(7).path, "/dev8/demods/0/rate");
    tracker.checkAsyncReply(reply(7, c.command, c.result), "/dev8/demods/0/rate");
    EXPECT_EQ(log.messages(), c.messages);
    EXPECT_TRUE(tracker.empty()) << "every checked reply ends the tracking";
    // A lookup that fails returns an entry with tag 0 and does not throw. The value is free for
    // this because the tag counter skips 0.
    EXPECT_EQ(tracker.find(7).tag, 0u);
  }
  for (const auto& record : log.records()) {
    EXPECT_EQ(record.severity, logging::error);
  }
}

// The reply has tag 9 while tag 1 is tracked. The path in the message comes from the event, as
// there is no request to take it from, and the waiting request stays untouched.
TEST_F(Tracker, AReplyWithoutRequestNamesTheEventPath) {
  tracker.track(*clock, ASYNC_SUBSCRIBE, "/dev8/a", 1);
  tracker.checkAsyncReply(reply(9, 6, 0), "/dev8/x");
  EXPECT_EQ(log.messages(), std::vector<std::string>{"ASYNC: no request tracking with tag=9, cmd=6 on path '/dev8/x'."});
  EXPECT_FALSE(tracker.empty());
  const TrackedRequest& none = tracker.find(9);
  EXPECT_EQ(none.tag, 0u);
  EXPECT_EQ(none.kind, 0u);
  EXPECT_EQ(none.path, "");
  EXPECT_FALSE(none.timeout.isActive());
}

// The set holds the paths whose values a get still waits for. A reply with an error removes its
// path, since no value will follow; 0x4003 appears in the message as 16387. A good reply keeps the
// path until the value arrives. Both end the tracking, and the unknown tag 3 is merely logged.
TEST_F(Tracker, AFailedGetNoLongerWaitsForItsPath) {
  std::set<std::string> pending = {"/dev8/a", "/dev8/b"};
  tracker.track(*clock, ASYNC_GET_AS_EVENT, "/dev8/a", 1);
  tracker.track(*clock, ASYNC_GET_AS_EVENT, "/dev8/b", 2);
  tracker.checkGetReply(reply(1, 6, 0), pending, "/dev8/a");
  tracker.checkGetReply(reply(2, 4, 0x4003), pending, "/dev8/b");
  tracker.checkGetReply(reply(3, 6, 0), pending, "/dev8/c");
  EXPECT_EQ(pending, (std::set<std::string>{"/dev8/a"})) << "a good reply leaves the path to its value";
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{
                "Get: cmd=4 in reply with tag=2 does not match cmd=6 in the request with the same tag",
                "Get: got error=16387 reply for request with tag=2, cmd=4, path=/dev8/b",
                "Get: no request tracking with tag=3, cmd=6 on path '/dev8/c'."}));
  EXPECT_TRUE(tracker.empty());
}

TEST_F(Tracker, ATagGivenOutAgainReplacesItsRequest) {
  tracker.track(*clock, ASYNC_SUBSCRIBE, "/dev8/a", 5);
  tracker.track(*clock, ASYNC_UNSUBSCRIBE, "/dev8/b", 5);
  EXPECT_EQ(tracker.find(5).path, "/dev8/b");
  tracker.erase(5);
  EXPECT_TRUE(tracker.empty());
  // Erasing a tag that is no longer tracked has no effect, so callers need not look it up first.
  tracker.erase(5);
}

// The limit is one second. Tags 1 to 3 start at once and tag 4 after 600 ms. At the first expire
// nothing is due; at the second, tags 1 to 3 are about 1200 ms old and tag 4 about 600 ms. Tags 1
// and 3 share a streaming path, but only the get is dropped without a message; the subscribe is
// reported.
TEST(TrackerExpiry, OnlyRequestsPastTheirTimeOutExpireAndStreamedGetsSilently) {
  const auto clock = TimeTracker::create();
  AsyncRequestTracker tracker(std::chrono::seconds(1));
  LogCapture log(logging::debug);
  tracker.track(*clock, ASYNC_GET_AS_EVENT, "/dev8/demods/0/sample", 1);
  tracker.track(*clock, ASYNC_GET_AS_EVENT, "/dev8/demods/0/rate", 2);
  tracker.track(*clock, ASYNC_SUBSCRIBE, "/dev8/demods/0/sample", 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  tracker.track(*clock, ASYNC_UNSUBSCRIBE, "/dev8/later", 4);
  tracker.expire(*clock);
  EXPECT_EQ(tracker.find(1).tag, 1u) << "not yet due";
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  tracker.expire(*clock);
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{
                "ASYNC: no reply for tag=2 within timeout=1s, cmd=6, path=/dev8/demods/0/rate - stop tracking",
                "ASYNC: no reply for tag=3 within timeout=1s, cmd=4, path=/dev8/demods/0/sample - stop tracking"}));
  EXPECT_EQ(tracker.find(1).tag, 0u);
  EXPECT_EQ(tracker.find(4).tag, 4u) << "sent later, still running";
  EXPECT_FALSE(tracker.empty());
}

// The whole path has to match, in lower case and with a number after "dev". Extra text in front or
// behind, upper case, a missing number or an unlisted last part all make it no stream.
TEST(StreamingPath, WholeLowerCasePathsOfStreams) {
  const std::pair<const char*, bool> cases[] = {
      {"/dev8/demods/0/sample", true},
      {"/dev1234/aucarts/12/sample", true},
      {"/dev8/aupolars/0/sample", true},
      {"/dev8/auxins/1/sample", true},
      {"/dev8/boxcars/0/sample", true},
      {"/dev8/cnts/3/sample", true},
      {"/dev8/dios/0/input", true},
      {"/dev8/inputpwas/0/wave", true},
      {"/dev8/outputpwas/1/wave", true},
      {"/dev8/pids/0/stream/shift", true},
      {"/dev8/pids/0/stream/value", true},
      {"/dev8/pids/0/stream/error", true},
      {"/dev8/scopes/0/stream/sample", true},
      {"/dev8/scopes/0/wave", true},
      {"/dev8/stats/cmdstream/packetslost", true},
      {"/dev8/stats/datastream/packetslost", true},
      {"/DEV8/DEMODS/0/SAMPLE", false},
      {"/dev8/demods/0/rate", false},
      {"/dev8/demods/0/sample/x", false},
      {"x/dev8/demods/0/sample", false},
      {"/dev/demods/0/sample", false},
      {"/dev8/pids/0/stream/other", false},
      {"/qv/demods/0/sample", false},
  };
  for (const auto& [path, streaming] : cases) {
    EXPECT_EQ(isStreamingPath(path), streaming) << path;
  }
}

// Two items of 24 bytes each need 48 bytes. With a length of 47 the second one is cut short, and
// the function throws instead of returning the first alone.
TEST(AsyncReplyItems, ReadFromTheEventAndRefusedWhenShort) {
  const auto event = std::make_unique<QVEvent>();
  event->valueType = VT_ASYNC_REPLY;
  event->count = 2;
  // Little-endian fields in order: timestamp (8 bytes), sample timestamp (8), command (2), result
  // code (2) and tag (4). The tag bytes 0x10 0x27 read as 0x2710, which is 10000.
  const uint8_t second[24] = {1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 6, 0, 3, 0, 0x10, 0x27, 0, 0};
  std::memcpy(event->data + 24, second, sizeof second);
  event->length = 48;
  const auto items = asyncReplyItems(*event);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].timestamp, 1u);
  EXPECT_EQ(items[1].sampleTimestamp, 2u);
  EXPECT_EQ(items[1].command, 6u);
  EXPECT_EQ(items[1].resultCode, 3u);
  EXPECT_EQ(items[1].tag, 10000u);
  event->length = 47;
  EXPECT_THROW(asyncReplyItems(*event), QVException);
}

// Tag 0 marks "no request" in the tracker, so the counter must not hand it out when it wraps:
// 0xFFFFFFFF is followed by 1. A new connection starts at 1 as well, and each call moves on by
// one.
TEST(RequestTags, RunFrom1AndSkip0) {
  EXPECT_EQ(nextRequestTag(0), 1u);
  EXPECT_EQ(nextRequestTag(1), 2u);
  EXPECT_EQ(nextRequestTag(0xFFFFFFFEu), 0xFFFFFFFFu);
  EXPECT_EQ(nextRequestTag(0xFFFFFFFFu), 1u);
  CoreConnection connection("127.0.0.1", 1, QV_API_LEVEL6);
  EXPECT_EQ(connection.nextTag(), 1u);
  EXPECT_EQ(connection.nextTag(), 2u);
}

} // namespace
} // namespace testing
} // namespace vextro
