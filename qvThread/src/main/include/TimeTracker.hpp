#pragma once
// A shared clock sample and time-outs measured against it. A loop that waits
// for several things reads the clock once per round into its tracker; every
// time-out of the loop compares its deadline with that one sample.

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <chrono>
#include <cstdint>

namespace vextro {

class TimeTracker : public boost::enable_shared_from_this<TimeTracker> {
public:
  using clock = std::chrono::steady_clock;

  /// A new tracker set to now; trackers are meant to be owned this way.
  static boost::shared_ptr<TimeTracker> create();
  TimeTracker() : m_now(clock::now()), m_coarse(coarseNow()) {}

  /// The clock's time at its last tick (CLOCK_MONOTONIC_COARSE): a few
  /// nanoseconds to read where the clock costs tens, about a tick behind it.
  static clock::time_point coarseNow();

  /// Reads the clock, stores the time and returns it.
  clock::time_point update() {
    m_coarse = coarseNow();
    return m_now = clock::now();
  }
  /// `update` once the coarse clock has ticked since the last reading, else
  /// the stored time: for loops that run far more often than the tick and
  /// may see the time up to a tick late.
  clock::time_point refresh() { return coarseNow() != m_coarse ? update() : m_now; }
  /// The stored time; reads no clock.
  clock::time_point now() const { return m_now; }

private:
  clock::time_point m_now;
  clock::time_point m_coarse;
};

class TrackedTimeout {
public:
  /// Inactive: never expires.
  TrackedTimeout() = default;
  /// Expires `seconds` after the tracker's stored time. `reload`: polls
  /// skipped between clock readings in pollExpired. Throws
  /// boost::bad_weak_ptr when no shared pointer owns the tracker.
  TrackedTimeout(TimeTracker& tracker, uint64_t seconds, uint64_t reload);
  /// The same with a duration of any precision (milliseconds, microseconds).
  TrackedTimeout(TimeTracker& tracker, std::chrono::nanoseconds duration, uint64_t reload);

  bool isActive() const { return static_cast<bool>(m_tracker); }
  /// True when active and the tracker's stored time is past the deadline.
  bool expired() const { return m_tracker && m_tracker->now() > m_deadline; }
  /// The time from the tracker's stored time to the deadline, zero once it
  /// is past; the whole duration when inactive.
  std::chrono::nanoseconds remaining() const;
  /// Refreshes the tracker every reload + 1 calls, then answers expired().
  /// An inactive time-out reads no clock and answers false.
  bool pollExpired();
  /// Deadline = the tracker's stored time + duration; only when active.
  void restart();
  /// Drops the tracker; the time-out becomes inactive.
  void reset() { m_tracker.reset(); }

private:
  boost::shared_ptr<TimeTracker> m_tracker;
  std::chrono::nanoseconds m_duration{0};
  TimeTracker::clock::time_point m_deadline{};
  uint64_t m_reload = 0;
  uint64_t m_counter = 0;
};

} // namespace vextro
