// The interrupt check of a thread's waits: paced, one-shot, scoped and per
// thread; a thread without one waits as before.

#include "InterruptCheck.hpp"

#include "QVException.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <type_traits>

namespace vextro {
namespace {

using namespace std::chrono_literals;

// sleep_for sleeps at least the time asked for, so with the 5 ms margin a check installed or run
// before this call is due again after it.
void pastPeriod() {
  std::this_thread::sleep_for(interruptCheckPeriod + 5ms);
}

TEST(InterruptCheck, WithoutACheckWaitsAreWholeAndNothingThrows) {
  EXPECT_FALSE(interruptCheckInstalled());
  EXPECT_EQ(interruptSlice(std::chrono::milliseconds(15000)), 15000ms);
  EXPECT_NO_THROW(checkInterrupt());
}

TEST(InterruptCheck, RunsOncePerPeriodAndCutsWaitsIntoSlices) {
  int calls = 0;
  const ScopedInterruptCheck check([&] {
    ++calls;
    return false;
  });
  EXPECT_EQ(interruptSlice(std::chrono::milliseconds(15000)), interruptCheckPeriod);
  EXPECT_EQ(interruptSlice(std::chrono::milliseconds(1)), 1ms);
  // Installing the check starts its first period, so a call made right away must not run it.
  checkInterrupt();
  EXPECT_EQ(calls, 0) << "run before a period has passed since it was installed";
  pastPeriod();
  checkInterrupt();
  // This second call falls within the period that the first one began, so the count stays at 1.
  checkInterrupt();
  EXPECT_EQ(calls, 1);
  pastPeriod();
  checkInterrupt();
  EXPECT_EQ(calls, 2);
}

TEST(InterruptCheck, SlicesAreNeverCoarserThanThePeriodWhateverTheUnit) {
  const ScopedInterruptCheck check([] { return false; });
  const auto seconds = interruptSlice(std::chrono::seconds(8));
  // The common type of seconds and milliseconds is milliseconds. In whole seconds the 25 ms slice
  // would be truncated to zero and the wait would spin.
  static_assert(std::is_same<decltype(seconds), const std::chrono::milliseconds>::value, "");
  EXPECT_EQ(seconds, interruptCheckPeriod);
  EXPECT_EQ(interruptSlice(std::chrono::seconds(0)), 0ms);
  EXPECT_EQ(interruptSlice(std::chrono::milliseconds(8000)), interruptCheckPeriod);
  const auto nanoseconds = interruptSlice(std::chrono::nanoseconds(8000000000));
  static_assert(std::is_same<decltype(nanoseconds), const std::chrono::nanoseconds>::value, "");
  EXPECT_EQ(nanoseconds, interruptCheckPeriod);
  EXPECT_EQ(interruptSlice(std::chrono::nanoseconds(1000)), 1000ns);
}

TEST(InterruptCheck, WithoutACheckASliceInSecondsIsTheWholeWaitInTheFinerUnit) {
  EXPECT_EQ(interruptSlice(std::chrono::seconds(8)), 8000ms);
  EXPECT_EQ(interruptSlice(std::chrono::nanoseconds(8000000000)), 8s);
}

TEST(InterruptCheck, ACheckThatAsksToStopThrowsOnceThenLetsCleanUpWaitsRun) {
  int calls = 0;
  const ScopedInterruptCheck check([&] {
    ++calls;
    return true;
  });
  pastPeriod();
  try {
    checkInterrupt();
    FAIL() << "no exception";
  } catch (const QVInterruptException& e) {
    EXPECT_STREQ(e.what(), "Wait interrupted.");
  }
  // A firstWait check that has ended a wait counts as not installed, so the waits of the clean-up
  // are not sliced either.
  EXPECT_FALSE(interruptCheckInstalled());
  pastPeriod();
  EXPECT_NO_THROW(checkInterrupt());
  EXPECT_EQ(calls, 1);
}

// The check runs twice: it answers false, then true. The three calls that follow throw from the
// remembered answer, with no pause between them, so the count stays at 2.
TEST(InterruptCheck, AnEveryWaitCheckEndsEveryLaterWaitAtOnceWithoutRunningAgain) {
  int calls = 0;
  bool stop = false;
  const ScopedInterruptCheck check(
      [&] {
        ++calls;
        return stop;
      },
      InterruptEnds::everyWait);
  // The flag is captured by reference, so the same installed check can change its answer between
  // the two periods.
  pastPeriod();
  EXPECT_NO_THROW(checkInterrupt()) << "it ends no wait before it asks to";
  stop = true;
  pastPeriod();
  EXPECT_THROW(checkInterrupt(), QVInterruptException);
  EXPECT_TRUE(interruptCheckInstalled()) << "later waits still come in slices";
  EXPECT_EQ(interruptSlice(std::chrono::seconds(15)), interruptCheckPeriod);
  for (int wait = 0; wait < 3; ++wait) {
    EXPECT_THROW(checkInterrupt(), QVInterruptException) << "wait " << wait << ", within the period";
  }
  EXPECT_EQ(calls, 2);
}

TEST(InterruptCheck, ScopesNestAndAnEmptyCheckMakesItsScopeUninterruptible) {
  const ScopedInterruptCheck outer([] { return true; });
  {
    const ScopedInterruptCheck inner({});
    EXPECT_FALSE(interruptCheckInstalled());
    pastPeriod();
    EXPECT_NO_THROW(checkInterrupt());
  }
  EXPECT_TRUE(interruptCheckInstalled());
  // No pause is needed here: the outer check was installed before the inner scope slept through a
  // whole period, so it is already due.
  EXPECT_THROW(checkInterrupt(), QVInterruptException);
}

TEST(InterruptCheck, BelongsToTheThreadThatInstalledIt) {
  const ScopedInterruptCheck check([] { return true; });
  // Starts as true so that the false expected below can only come from the other thread.
  bool seen = true;
  std::thread other([&] {
    seen = interruptCheckInstalled();
    pastPeriod();
    // An exception leaving the thread's function would terminate the process, so this call also
    // shows that the installing thread's check does not run here.
    checkInterrupt();
  });
  // The join must come before seen is read, as it orders the other thread's write before that
  // read.
  other.join();
  EXPECT_FALSE(seen);
  EXPECT_TRUE(interruptCheckInstalled());
}

} // namespace
} // namespace vextro
