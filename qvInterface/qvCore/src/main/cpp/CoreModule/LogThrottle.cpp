/*
 * Limits repeated log messages per source line and file: a hit outside a running interval yields
 * an active message, hits inside it are only counted, and the next active message reports that
 * count.
 */
#include "CoreModule/LogThrottle.hpp"

namespace vextro {

void RepeatedLogMessage::write(const std::string& message) const {
  if (!m_active) {
    return;
  }
  if (m_suppressed == 0) {
    QV_LOG_SEV(m_severity) << message;
  } else {
    QV_LOG_SEV(m_severity) << message << " (+" << m_suppressed << " similar)";
  }
}

RepeatedLogMessage LogThrottle::site(int line, const char* file) {
  LogThrottleEntry& entry = m_sites[std::make_pair(line, std::string(file))];
  if (entry.timeout.isActive() && !entry.timeout.expired()) {
    ++entry.suppressed;
    return RepeatedLogMessage(false, logging::warning, 0);
  }
  // After three swallowed hits the next message ends in "(+3 similar)".
  const uint64_t suppressed = entry.timeout.isActive() ? entry.suppressed : 0;
  entry.timeout = TrackedTimeout(*m_tracker, m_interval, 0);
  entry.suppressed = 0;
  return RepeatedLogMessage(true, logging::warning, suppressed);
}

} // namespace vextro
