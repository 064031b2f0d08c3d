/*
 * Sets up Boost.Log for the process and turns log statements into lines on std::clog and, on
 * request, in files. A LogLine opens a record through qvLogger, the sinks' severityFilter decides
 * whether it is wanted, and submit pushes it. Each sink formats the record and its TargetBackend
 * passes the text to writeLogRecord, which orders the writes of both targets. Non-empty global
 * attributes in the core mark logging as set up. Opening, pushing, setup and shutdown hold
 * logForkGuard shared, so a fork waits until they are done.
 */
#include "Logger.hpp"

#include "LogFileBackend.hpp"
#include "LogWrites.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/log/attributes/clock.hpp>
#include <boost/log/attributes/counter.hpp>
#include <boost/log/attributes/current_thread_id.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/unlocked_frontend.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace vextro {
namespace logging {

namespace {

// Read by every filter evaluation, written by setLogLevel from any thread.
std::atomic<int32_t> minimumLevel{warning};

// Indexed by the numeric value of severity_level, so order and number of the names must follow the
// enumeration.
const char* const levelNames[] = {"trace", "info", "debug", "warning", "error", "fatal", "status"};

// Until initLogging the core must not fall back to its default console
// output, so logging starts switched off. Runs once per process, whichever
// comes first of the load-time initialiser and the logger's creation, so it
// never switches off logging that someone switched on since.
void initLoggingGuard() {
  static const bool guarded = [] {
    try {
      auto core = boost::log::core::get();
      if (core->get_global_attributes().empty()) {
        core->set_logging_enabled(false);
      }
    } catch (...) {
      std::cerr << "Error: Caught exception during logging initialization." << std::endl;
    }
    return true;
  }();
  (void)guarded;
}

// Sizes in bytes. A file holds up to 100 KiB, so the 16 MiB for collected files hold about 163
// full ones; the collector deletes the oldest files when the total grows too large or free disk
// space too small.
constexpr uintmax_t rotationSize = 102400;
constexpr uintmax_t collectedMaxSize = 16 * 1024 * 1024;
constexpr uintmax_t minimumFreeSpace = 100 * 1024 * 1024;

boost::log::formatter recordFormatter(const char* timeFormat) {
  namespace expr = boost::log::expressions;
  // The operands fill the placeholders in order. The attribute names must match, letter for
  // letter, those that initLogging and the severity logger register.
  return expr::format("%1% [%2%] [%3%] [%4%] %5%") %
         expr::format_date_time<boost::posix_time::ptime>("TimeStamp", timeFormat) %
         expr::attr<boost::log::attributes::current_thread_id::value_type>("ThreadID") %
         expr::attr<uint32_t>("Line #") % expr::attr<severity_level>("Severity") % expr::smessage;
}

class ConsoleTarget : public LogTarget {
public:
  void write(const std::string& record) override {
    std::clog << record;
    // The formatter adds no newline itself; a message that ends in one does not get a second. The
    // test for empty must come first, as back() on an empty string is undefined.
    if (record.empty() || record.back() != '\n') {
      std::clog << '\n';
    }
  }
};

class FileTarget : public LogTarget {
public:
  explicit FileTarget(boost::shared_ptr<LogFileBackend> backend) : m_backend(std::move(backend)) {}
  // The file backend ignores the record view, so an empty one will do. It relies on
  // writeLogRecord's write lock for calls one at a time.
  void write(const std::string& record) override { m_backend->consume(boost::log::record_view(), record); }

private:
  boost::shared_ptr<LogFileBackend> m_backend;
};

// The sinks' backend: hands each formatted record to its target through
// the log's writes, which order them. No sink lock: a thread whose write
// waits on a stalled stderr would hold up the records of every other thread.
class TargetBackend
    : public boost::log::sinks::basic_formatted_sink_backend<
          char, boost::log::sinks::combine_requirements<boost::log::sinks::concurrent_feeding,
                                                        boost::log::sinks::flushing>::type> {
public:
  explicit TargetBackend(std::shared_ptr<LogTarget> target) : m_target(std::move(target)) {}
  void consume(const boost::log::record_view&, const string_type& formatted) {
    writeLogRecord(m_target, formatted);
  }
  // Drains the queue shared by all targets, not just the records of this sink.
  void flush() { drainLogWrites(); }

private:
  std::shared_ptr<LogTarget> m_target;
};

using TargetSink = boost::log::sinks::unlocked_sink<TargetBackend>;

void addConsoleSink() {
  auto backend = boost::make_shared<TargetBackend>(std::make_shared<ConsoleTarget>());
  auto sink = boost::make_shared<TargetSink>(backend);
  sink->set_formatter(recordFormatter("%H:%M.%S.%f"));
  sink->set_filter(&severityFilter);
  boost::log::core::get()->add_sink(sink);
}

void addFileSink(const std::string& name, const std::string& directory) {
  namespace keywords = boost::log::keywords;
  auto collector = boost::log::sinks::file::make_collector(keywords::target = directory,
                                                           keywords::max_size = collectedMaxSize,
                                                           keywords::min_free_space = minimumFreeSpace);
  auto backend = boost::make_shared<LogFileBackend>(directory, name, rotationSize, collector);
  // Scanning before the sink is added means no record can open a file while the number still
  // stands at its initial value.
  backend->scanForFiles();
  auto sink =
      boost::make_shared<TargetSink>(boost::make_shared<TargetBackend>(std::make_shared<FileTarget>(backend)));
  sink->set_formatter(recordFormatter("%Y-%m-%d %H:%M.%S.%f"));
  sink->set_filter(&severityFilter);
  boost::log::core::get()->add_sink(sink);
}

// An exception that left an exit handler would end the process through std::terminate.
void shutdownAtExit() {
  try {
    shutdownLogging();
  } catch (...) {
  }
}

// Runs at load for every binary that can log at all: qvLogger::get lives in
// this unit, so whoever logs links it.
[[maybe_unused]] const bool guardedAtLoad = (initLoggingGuard(), true);

} // namespace

std::ostream& operator<<(std::ostream& os, severity_level level) {
  const int32_t value = static_cast<int32_t>(level);
  if (value >= trace && value <= status) {
    return os << levelNames[value];
  }
  return os << value;
}

void setLogLevel(uint64_t level) {
  // The level is capped in 64 bits before it is narrowed: 4294967296 would otherwise become 0 and
  // let everything through. Since the cap is status and the filter compares with >=, status
  // records pass at every setting.
  minimumLevel.store(static_cast<int32_t>(std::min<uint64_t>(level, status)), std::memory_order_relaxed);
}

int32_t logLevel() {
  return minimumLevel.load(std::memory_order_relaxed);
}

// Records without a severity, or with one of another type, are dropped.
bool severityFilter(const boost::log::attribute_value_set& values) {
  const auto it = values.find("Severity");
  if (it == values.end()) {
    return false;
  }
  const auto level = it->second.extract<severity_level>();
  return level && static_cast<int32_t>(*level) >= logLevel();
}

LogLine::LogLine(severity_level level) : m_pending(false) {
  if (!isLoggingEnabled()) {
    return;
  }
  {
    // The guard covers just the opening. The message is composed without it, so an expression in
    // the message may log something itself without taking the lock twice.
    const std::shared_lock<LogForkGuard> guard(logForkGuard());
    m_record = qvLogger::get().open_record(boost::log::keywords::severity = level);
  }
  // The record is empty when no sink wants it; the line then stays not pending.
  if (m_record) {
    m_stream.attach_record(m_record);
    m_pending = true;
  }
}

void LogLine::submit() {
  m_pending = false;
  // Text still buffered in the stream has to reach the record before the record is moved away.
  m_stream.flush();
  const std::shared_lock<LogForkGuard> guard(logForkGuard());
  qvLogger::get().push_record(boost::move(m_record));
}

bool initLogging(const std::string& name, const std::string& directory, bool fileLogging) {
  // This lock prefers waiting writers and is not recursive. A QV_LOG in here would take it again
  // and could deadlock with a waiting fork, so messages go straight to std::cerr and std::cout.
  const std::shared_lock<LogForkGuard> guard(logForkGuard());
  auto core = boost::log::core::get();
  if (!core->get_global_attributes().empty()) {
    return true;
  }
  try {
    addConsoleSink();
    core->add_global_attribute("TimeStamp", boost::log::attributes::local_clock());
    // A running number that starts at 0 and grows by 1, not a source line.
    core->add_global_attribute("Line #", boost::log::attributes::counter<uint32_t>(0, 1));
    core->add_global_attribute("ThreadID", boost::log::attributes::current_thread_id());
    core->set_logging_enabled(true);
  } catch (const std::exception& e) {
    std::cerr << "Error: Caught exception '" << e.what() << "' during console logging start." << std::endl;
    return false;
  }
  if (!fileLogging) {
    return true;
  }
  try {
    const std::string logDirectory = prepareLogDirectory(name, directory);
    // An empty directory name means console logging only. File logging that fails also leaves the
    // console sink in place, and the result is still true.
    if (!logDirectory.empty()) {
      addFileSink(name, logDirectory);
      std::cout << "Will log to directory '" << logDirectory << "'" << std::endl;
    }
  } catch (const std::exception& e) {
    std::cerr << "Warning: Caught exception '" << e.what()
              << "' during file logging start. Will not log to file." << std::endl;
  }
  std::atexit(&shutdownAtExit);
  return true;
}

bool initLogging(const std::string& name) {
  return initLogging(name, std::string(), true);
}

bool isLoggingEnabled() {
  try {
    return boost::log::core::get()->get_logging_enabled();
  } catch (...) {
    return false;
  }
}

void shutdownLogging() {
  const std::shared_lock<LogForkGuard> guard(logForkGuard());
  auto core = boost::log::core::get();
  // Flushing comes first, while the sinks are still attached. The global attributes stay, so a
  // later initLogging finds logging set up and adds no sinks.
  core->flush();
  core->remove_all_sinks();
  core->set_logging_enabled(false);
  // Records queued for the writer thread since the flush.
  drainLogWrites();
}

} // namespace logging

BOOST_LOG_GLOBAL_LOGGER_INIT(qvLogger, boost::log::sources::severity_logger_mt<logging::severity_level>) {
  // Another unit's static initialiser may log before this unit's own has run, so the guard is
  // repeated here.
  logging::initLoggingGuard();
  return boost::log::sources::severity_logger_mt<logging::severity_level>();
}

} // namespace vextro
