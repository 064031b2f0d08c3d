// Shared clock sample and tracked time-outs: time-outs look only at the
// tracker's stored time, which moves only when someone updates it.

#include "TimeTracker.hpp"

#include <boost/smart_ptr/bad_weak_ptr.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace vextro {
namespace {

using namespace std::chrono_literals;

// Two milliseconds outlast the 1 ms time-outs used below, so one tick puts the clock past their
// deadlines.
void tick() {
  std::this_thread::sleep_for(2ms);
}

TEST(TimeTracker, StoredTimeMovesOnlyOnUpdate) {
  auto tracker = TimeTracker::create();
  const auto made = tracker->now();
  tick();
  EXPECT_EQ(tracker->now(), made);
  const auto updated = tracker->update();
  EXPECT_GT(updated, made);
  EXPECT_EQ(tracker->now(), updated);
}

TEST(TimeTracker, RefreshReadsTheClockOnlyOnceTheCoarseClockTicked) {
  auto tracker = TimeTracker::create();
  const auto coarse = TimeTracker::coarseNow();
  const auto updated = tracker->update();
  // The coarse sample was taken first and its clock lags the precise one, so it cannot be ahead of
  // the update.
  EXPECT_LE(coarse, updated);
  // The next tick comes within a second; the stored time follows it.
  auto refreshed = tracker->refresh();
  // 500 rounds of at least 2 ms keep trying for a second or more, and the loop ends at the first
  // change.
  for (int i = 0; i < 500 && refreshed == updated; ++i) {
    tick();
    refreshed = tracker->refresh();
  }
  EXPECT_GT(refreshed, updated);
  EXPECT_EQ(tracker->now(), refreshed);
}

TEST(TrackedTimeout, ExpiresOnlyAgainstTheStoredTime) {
  auto tracker = TimeTracker::create();
  TrackedTimeout longOne(*tracker, 15, 0);
  TrackedTimeout shortOne(*tracker, 1ms, 0);
  EXPECT_TRUE(longOne.isActive());
  tick();
  // The clock has passed the short deadline, the stored time has not.
  EXPECT_FALSE(shortOne.expired());
  tracker->update();
  EXPECT_TRUE(shortOne.expired());
  EXPECT_FALSE(longOne.expired());

  shortOne.restart();
  EXPECT_FALSE(shortOne.expired());
  tick();
  // With a reload of 0 each poll reads the clock itself, so no update() is needed after the tick.
  EXPECT_TRUE(shortOne.pollExpired());
}

TEST(TrackedTimeout, DeadlineItselfIsNotExpired) {
  auto tracker = TimeTracker::create();
  TrackedTimeout zero(*tracker, 0ns, 0);
  // Nothing moved the stored time, so it equals the deadline exactly: expiry needs a time strictly
  // past it.
  EXPECT_FALSE(zero.expired());
}

TEST(TrackedTimeout, RemainingCountsDownAgainstTheStoredTimeToZero) {
  auto tracker = TimeTracker::create();
  TrackedTimeout timeout(*tracker, 30ms, 0);
  EXPECT_EQ(timeout.remaining(), 30ms);
  tick();
  EXPECT_EQ(timeout.remaining(), 30ms) << "the stored time has not moved";
  tracker->update();
  EXPECT_LT(timeout.remaining(), 30ms);
  EXPECT_GT(timeout.remaining(), 0ns);
  std::this_thread::sleep_for(40ms);
  tracker->update();
  // At least 40 ms have passed against 30 ms, yet the result stops at zero instead of going
  // negative.
  EXPECT_EQ(timeout.remaining(), 0ns);
  // Zero remaining does not imply expired: a time-out that was never set reports zero here too,
  // but expired() stays false for it.
  EXPECT_EQ(TrackedTimeout().remaining(), 0ns);
}

TEST(TrackedTimeout, PollReadsTheClockOncePerReloadPlusOneCalls) {
  auto tracker = TimeTracker::create();
  TrackedTimeout timeout(*tracker, 60, 3);
  auto stored = tracker->now();
  for (int call = 1; call <= 8; ++call) {
    // The clock has to move before each call, or a read would leave the stored time unchanged and
    // go unnoticed.
    tick();
    EXPECT_FALSE(timeout.pollExpired());
    const bool read = tracker->now() != stored;
    // A reload of 3 lets three calls pass without a read: 1 to 3 skip and 4 reads, then 5 to 7
    // skip and 8 reads.
    EXPECT_EQ(read, call == 4 || call == 8) << "call " << call;
    stored = tracker->now();
  }
}

TEST(TrackedTimeout, InactiveNeverExpiresAndReadsNoClock) {
  auto tracker = TimeTracker::create();
  TrackedTimeout unset;
  TrackedTimeout dropped(*tracker, 1ms, 0);
  dropped.reset();
  tick();
  for (TrackedTimeout* t : {&unset, &dropped}) {
    EXPECT_FALSE(t->isActive());
    EXPECT_FALSE(t->expired());
    EXPECT_FALSE(t->pollExpired());
    // Restarting must not arm a time-out that was never set or was reset.
    t->restart();
    EXPECT_FALSE(t->expired());
  }
  EXPECT_FALSE(dropped.isActive());
}

TEST(TrackedTimeout, KeepsItsTrackerAliveAndNeedsAnOwnedOne) {
  TrackedTimeout timeout;
  {
    auto tracker = TimeTracker::create();
    // The local pointer ends with this block, so from then on only the time-out's own share keeps
    // the tracker alive.
    timeout = TrackedTimeout(*tracker, 1ms, 0);
  }
  tick();
  EXPECT_FALSE(timeout.expired());
  EXPECT_TRUE(timeout.pollExpired());

  // A tracker on the stack has no shared owner, so the time-out cannot obtain a share of it and
  // its constructor throws.
  TimeTracker unowned;
  EXPECT_THROW(TrackedTimeout(unowned, 1, 0), boost::bad_weak_ptr);
}

TEST(TrackedTimeout, HugeDurationsNeverExpire) {
  auto tracker = TimeTracker::create();
  // Added to the stored time, either duration would overflow a signed 64-bit nanosecond count; a
  // deadline wrapped into the past would make the polls below report expiry.
  TrackedTimeout seconds(*tracker, UINT64_MAX, 0);
  TrackedTimeout nanos(*tracker, std::chrono::nanoseconds::max(), 0);
  tick();
  EXPECT_FALSE(seconds.pollExpired());
  EXPECT_FALSE(nanos.pollExpired());
}

} // namespace
} // namespace vextro
