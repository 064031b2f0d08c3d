#pragma once
// When a poll of a given duration ends.

#include <chrono>
#include <cstddef>

namespace vextro {

/// `start` plus the duration in whole microseconds (the fraction dropped,
/// capped at about a century). QVException "Recording time must be
/// positive." for a duration that is not above 0.
std::chrono::steady_clock::time_point pollDeadline(double durationSeconds,
                                                   std::chrono::steady_clock::time_point start);

/// Answers after each pass of a poll whether its deadline is still ahead,
/// reading the clock (tens of nanoseconds here, as much as passing a small
/// queued record) only where the pass may have taken long. The connection
/// reads the clock at every receive: a pass that moved its reading
/// received, perhaps after waiting, and brings a fresh time along. Passes
/// that only took small records from the queue (one, or a run of one
/// stream's) take a few microseconds at most: up to `untimedPasses` of them
/// go by on the last time known.
class PollDeadlineWatch {
public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t untimedPasses = 15;
  /// Events up to this size count as small.
  static constexpr size_t smallEventBytes = 4096;

  PollDeadlineWatch(Clock::time_point deadline, Clock::time_point now, Clock::time_point receiveTime)
      : m_deadline(deadline), m_known(now), m_receiveTime(receiveTime) {}

  /// `receiveTime`: the connection's clock reading after the pass;
  /// `eventBytes`: the data size of the event the pass delivered.
  bool ahead(Clock::time_point receiveTime, size_t eventBytes);

private:
  Clock::time_point m_deadline;
  Clock::time_point m_known;
  Clock::time_point m_receiveTime;
  size_t m_untimed = 0;
};

} // namespace vextro
