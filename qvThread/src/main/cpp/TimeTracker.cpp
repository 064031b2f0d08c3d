/*
 * Turns durations into deadlines on the steady clock and answers whether they have passed, using a
 * clock sample that several time-outs can share. Durations are clamped before they are added, so
 * the longest ones give a deadline at the clock's maximum. A time-out measures against the
 * tracker's stored time, so elapsed time shows only once the tracker is updated, which pollExpired
 * does at a rate set by the reload count.
 */
#include "TimeTracker.hpp"

#include <boost/make_shared.hpp>

#include <time.h>

#include <limits>

namespace vextro {

namespace {

using Clock = TimeTracker::clock;

// A duration too long for the clock's range means "never" rather than an
// overflowed deadline in the past.
Clock::time_point deadlineAfter(Clock::time_point start, std::chrono::nanoseconds duration) {
  if (duration > Clock::time_point::max() - start) {
    return Clock::time_point::max();
  }
  return start + duration;
}

std::chrono::nanoseconds fromSeconds(uint64_t seconds) {
  // With a 64-bit count the limit is 9223372036 seconds; 9223372037 would overflow in nanoseconds
  // and gives the maximum instead.
  constexpr uint64_t limit = std::numeric_limits<std::chrono::nanoseconds::rep>::max() / 1000000000;
  return seconds > limit ? std::chrono::nanoseconds::max() : std::chrono::seconds(seconds);
}

Clock::duration fromTimespec(const timespec& t) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(t.tv_sec) +
                                                     std::chrono::nanoseconds(t.tv_nsec));
}

} // namespace

// steady_clock is CLOCK_MONOTONIC, whose ticks the coarse clock reports.
TimeTracker::clock::time_point TimeTracker::coarseNow() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return clock::time_point(fromTimespec(t));
}

boost::shared_ptr<TimeTracker> TimeTracker::create() {
  return boost::make_shared<TimeTracker>();
}

TrackedTimeout::TrackedTimeout(TimeTracker& tracker, uint64_t seconds, uint64_t reload)
    : TrackedTimeout(tracker, fromSeconds(seconds), reload) {}

TrackedTimeout::TrackedTimeout(TimeTracker& tracker, std::chrono::nanoseconds duration, uint64_t reload)
    : m_tracker(tracker.shared_from_this()), m_duration(duration),
      m_deadline(deadlineAfter(tracker.now(), duration)), m_reload(reload), m_counter(reload) {}

bool TrackedTimeout::pollExpired() {
  // With reload 2, two polls count down from 2 to 0 and the third reads the clock and starts over.
  if (m_counter != 0) {
    --m_counter;
  } else {
    m_counter = m_reload;
    if (m_tracker) {
      m_tracker->update();
    }
  }
  return expired();
}

std::chrono::nanoseconds TrackedTimeout::remaining() const {
  if (!m_tracker) {
    return m_duration;
  }
  const auto now = m_tracker->now();
  // When now equals the deadline this is already zero, while expired() still answers false.
  return now < m_deadline ? std::chrono::nanoseconds(m_deadline - now) : std::chrono::nanoseconds(0);
}

void TrackedTimeout::restart() {
  if (m_tracker) {
    m_deadline = deadlineAfter(m_tracker->now(), m_duration);
  }
}

} // namespace vextro
