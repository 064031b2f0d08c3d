#pragma once
// Repeat suppression for warnings that a stream can trigger at a high rate:
// each log site writes at most once per interval and reports how many of
// its repeats it swallowed since.
//
//   m_throttle.site(__LINE__, __FILE__).write("Invalid scope segment - skipping");

#include "Logger.hpp"
#include "TimeTracker.hpp"

#include <boost/shared_ptr.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace vextro {

/// One message as a throttled site lets it through: nothing when inactive,
/// else the text at `severity`, followed by " (+<count> similar)" when
/// repeats were suppressed.
class RepeatedLogMessage {
public:
  RepeatedLogMessage(bool active, logging::severity_level severity, uint64_t suppressed)
      : m_active(active), m_severity(severity), m_suppressed(suppressed) {}

  bool active() const { return m_active; }
  void write(const std::string& message) const;

private:
  bool m_active;
  logging::severity_level m_severity;
  uint64_t m_suppressed;
};

struct LogThrottleEntry {
  TrackedTimeout timeout;
  uint64_t suppressed = 0;
};

class LogThrottle {
public:
  /// The interval is measured on `tracker`, which a shared pointer owns.
  explicit LogThrottle(boost::shared_ptr<TimeTracker> tracker,
                       std::chrono::nanoseconds interval = std::chrono::seconds(5))
      : m_tracker(std::move(tracker)), m_interval(interval) {}

  /// The message of the site at `line` of `file`: active (at warning
  /// severity) when the site has not written within the interval.
  RepeatedLogMessage site(int line, const char* file);

private:
  boost::shared_ptr<TimeTracker> m_tracker;
  std::chrono::nanoseconds m_interval;
  std::map<std::pair<int, std::string>, LogThrottleEntry> m_sites;
};

} // namespace vextro
