/*
 * Checks that a cursor into the receive queue stays on its record while records leave the front,
 * and that reporting corrupted data both logs and throws. The cursor tests feed queues of
 * consecutive sequence numbers to update(), which compares the new front with the one remembered
 * from an earlier call. The report test runs once with its message let through and once with it
 * filtered out.
 */
#include "Proto_CorvaneSession/SessionRaw.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

using namespace vextro;

namespace {

SessionRawQueue_t queueFrom(uint64_t firstSequence, size_t count) {
  SessionRawQueue_t queue;
  for (size_t i = 0; i < count; ++i) {
    queue.emplace_back().sequence = firstSequence + i;
  }
  return queue;
}

} // namespace

TEST(RecvQueueCursor, FirstUpdateAfterResetOnlyRemembersTheFront) {
  RecvQueueCursor cursor;
  cursor.index = 3;
  cursor.reset();
  cursor.update(queueFrom(100, 10));
  EXPECT_EQ(cursor.index, 0u);
}

// The index drops by as much as the front advances: with front 102 it becomes 5 - (102 - 100) = 3.
// At 105 the record is itself the front, at 110 it is gone, and at 90 the front went backwards;
// all three give 0.
TEST(RecvQueueCursor, FollowsItsRecordWhileTheFrontIsRemoved) {
  struct Case {
    uint64_t newFront;
    size_t expectedIndex;
  };
  for (const Case& c : {Case{100, 5}, Case{102, 3}, Case{104, 1}, Case{105, 0}, Case{110, 0}, Case{90, 0}}) {
    RecvQueueCursor cursor;
    cursor.update(queueFrom(100, 10));
    cursor.index = 5;
    cursor.update(queueFrom(c.newFront, 10));
    EXPECT_EQ(cursor.index, c.expectedIndex) << "front " << c.newFront;
  }
}

TEST(RecvQueueCursor, EmptyQueueZeroesIndexButKeepsTheBase) {
  RecvQueueCursor cursor;
  cursor.update(queueFrom(100, 10));
  cursor.index = 5;
  cursor.update(SessionRawQueue_t{});
  EXPECT_EQ(cursor.index, 0u);
  // The empty queue left 100 as the remembered front, so front 101 counts as one removal: 4 - 1 =
  // 3.
  cursor.index = 4;
  cursor.update(queueFrom(101, 10));
  EXPECT_EQ(cursor.index, 3u);
}

TEST(ReportCorruptedData, LogsAndThrowsEvenWhenErrorsAreFiltered) {
  const std::string text =
      "Corrupted data detected in the communication between an API session and the data server.";
  {
    vextro::testing::LogCapture capture(logging::error);
    try {
      reportCorruptedData();
      FAIL() << "no exception";
    } catch (const QVException& e) {
      EXPECT_EQ(std::string(e.what()), text);
      EXPECT_EQ(e.getStatusCode(), 0x8000);
    }
    EXPECT_EQ(capture.count(text), 1u);
  }
  vextro::testing::LogCapture quiet(logging::fatal);
  EXPECT_THROW(reportCorruptedData(), QVException);
  EXPECT_EQ(quiet.count(text), 0u);
}
