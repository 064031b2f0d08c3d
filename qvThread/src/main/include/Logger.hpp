#pragma once
// The process-wide severity logger. Logging is off until the first
// initLogging; a record below the minimum level costs one filter check and
// is never formatted.
//
//   QV_LOG(warning) << "Signal '" << name << "' not found.";

#include <boost/log/attributes/attribute_value_set.hpp>
#include <boost/log/core/record.hpp>
#include <boost/log/sources/global_logger_storage.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>

#include <cstdint>
#include <ostream>
#include <string>

namespace vextro {
namespace logging {

enum severity_level : int32_t {
  trace = 0,
  info = 1,
  debug = 2,
  warning = 3,
  error = 4,
  fatal = 5,
  status = 6
};

/// Writes the level's name; values outside 0..6 as a decimal number.
std::ostream& operator<<(std::ostream& os, severity_level level);

/// Current minimum level, 3 (warning) at load; greater values are cut to 6.
void setLogLevel(uint64_t level);
int32_t logLevel();

/// The filter of every sink: a record passes when its severity is at least
/// the current minimum level.
bool severityFilter(const boost::log::attribute_value_set& values);

/// Sets up logging once per process: the console sink on std::clog and,
/// with fileLogging, the rotating file sink in the log directory (empty
/// `directory`: "/tmp/<name>Log_<USER>"). Later calls change nothing and
/// return true. False only when the console sink could not be created;
/// file trouble is reported on std::cerr and leaves console logging on.
bool initLogging(const std::string& name, const std::string& directory, bool fileLogging);
/// initLogging(name, "", true).
bool initLogging(const std::string& name);

/// True while logging is switched on in the logging core.
bool isLoggingEnabled();
/// The first-choice log directory; empty before initLogging with file
/// logging, unchanged when a fallback directory is used.
std::string getLogPath();
/// Chooses, creates and probes the log directory; "" when no log file can be
/// written there. A directory that is a symbolic link or belongs to another
/// user is refused; one it creates gets mode 0700.
std::string prepareLogDirectory(const std::string& name, const std::string& directory);
/// Flushes and removes every sink and switches logging off (run at exit).
void shutdownLogging();

/// One record of QV_LOG: opened (the sinks' filters decide whether it is
/// wanted at all) and handed to the logging core under the fork guard
/// (LogWrites.hpp), so that a fork never finds a thread inside the core or
/// a sink; its message is formatted in between, outside the guard.
class LogLine {
public:
  explicit LogLine(severity_level level);
  bool pending() const { return m_pending; }
  std::ostream& stream() { return m_stream.stream(); }
  void submit();

private:
  boost::log::record m_record;
  boost::log::record_ostream m_stream;
  bool m_pending;
};

} // namespace logging

BOOST_LOG_GLOBAL_LOGGER(qvLogger, boost::log::sources::severity_logger_mt<logging::severity_level>)

} // namespace vextro

#define QV_LOG_SEV(level)                                                                                  \
  for (::vextro::logging::LogLine qvLogLine_(level); qvLogLine_.pending(); qvLogLine_.submit())            \
  qvLogLine_.stream()
#define QV_LOG(level) QV_LOG_SEV(::vextro::logging::level)
