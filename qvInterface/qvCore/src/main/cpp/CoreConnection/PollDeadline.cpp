/*
 * Turns a recording time into a deadline on the steady clock and tells a polling loop whether it
 * is still ahead of it, reading the clock only when event receive times don't serve.
 */
#include "CoreConnection/PollDeadline.hpp"

#include "QVException.hpp"

#include <algorithm>
#include <cmath>

namespace vextro {

std::chrono::steady_clock::time_point pollDeadline(double durationSeconds,
                                                   std::chrono::steady_clock::time_point start) {
  // The negated comparison also refuses NaN, which durationSeconds <= 0.0 would let through.
  if (!(durationSeconds > 0.0)) {
    QV_THROW(QVException("Recording time must be positive."));
  }
  // Capped so that the deadline cannot overflow.
  const double micros = std::min(std::floor(durationSeconds * 1e6), 3.0e15);
  return start + std::chrono::microseconds(static_cast<int64_t>(micros));
}

bool PollDeadlineWatch::ahead(Clock::time_point receiveTime, size_t eventBytes) {
  const bool small = eventBytes <= smallEventBytes;
  const bool received = receiveTime != m_receiveTime;
  m_receiveTime = receiveTime;
  if (small && received) {
    m_known = std::max(m_known, receiveTime);
    m_untimed = 0;
  } else if (small && m_untimed < untimedPasses) {
    // An unchanged receive time gives no news, so the last known time is reused for up to
    // untimedPasses passes before the clock is read.
    ++m_untimed;
  } else {
    m_known = Clock::now();
    m_untimed = 0;
  }
  return m_known < m_deadline;
}

} // namespace vextro
