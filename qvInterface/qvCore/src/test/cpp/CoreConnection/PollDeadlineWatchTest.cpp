// The deadline check after each pass of a poll: which passes read the clock
// and which go by on a time already known. Times far from the real clock
// show which one a verdict came from.

#include "CoreConnection/PollDeadline.hpp"

#include <gtest/gtest.h>

namespace vextro {
namespace {

using namespace std::chrono_literals;
using WatchClock = PollDeadlineWatch::Clock;

constexpr size_t smallEvent = 64;

TEST(PollDeadlineWatch, SmallQueuedRecordsGoByOnTheLastTimeThenTheClockIsRead) {
  const auto passed = WatchClock::now() - 1h;
  PollDeadlineWatch watch(passed, passed - 1h, WatchClock::time_point());
  for (size_t i = 0; i < PollDeadlineWatch::untimedPasses; ++i) {
    EXPECT_TRUE(watch.ahead(WatchClock::time_point(), smallEvent)) << i;
  }
  EXPECT_FALSE(watch.ahead(WatchClock::time_point(), smallEvent));
}

TEST(PollDeadlineWatch, ALargeEventReadsTheClockAtOnce) {
  const auto passed = WatchClock::now() - 1h;
  for (const size_t bytes : {PollDeadlineWatch::smallEventBytes + 1, size_t(4) << 20}) {
    PollDeadlineWatch watch(passed, passed - 1h, WatchClock::time_point());
    EXPECT_FALSE(watch.ahead(WatchClock::time_point(), bytes)) << bytes;
  }
}

TEST(PollDeadlineWatch, APassThatReceivedBringsTheTimeOfItsReceive) {
  const auto now = WatchClock::now();
  PollDeadlineWatch watch(now + 1h, now, WatchClock::time_point());
  EXPECT_TRUE(watch.ahead(now + 30min, smallEvent));
  EXPECT_FALSE(watch.ahead(now + 2h, smallEvent));
  // With a large event the clock decides, not the receive.
  PollDeadlineWatch large(now + 1h, now, WatchClock::time_point());
  EXPECT_TRUE(large.ahead(now + 2h, PollDeadlineWatch::smallEventBytes + 1));
}

} // namespace
} // namespace vextro
