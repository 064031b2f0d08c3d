#include "Logger.hpp"

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>

#include <algorithm>
#include <atomic>
#include <iostream>

namespace vextro {
namespace logging {

namespace {

// Read by every filter evaluation, written by setLogLevel from any thread.
std::atomic<int32_t> minimumLevel{warning};

const char* const levelNames[] = {"trace", "info", "debug", "warning", "error", "fatal", "status"};

// Until initLogging the core must not fall back to its default console
// output, so logging starts switched off.
void initLoggingGuard() {
  try {
    auto core = boost::log::core::get();
    if (core->get_global_attributes().empty()) {
      core->set_logging_enabled(false);
    }
  } catch (...) {
    std::cerr << "Error: Caught exception during logging initialization." << std::endl;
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
  minimumLevel.store(static_cast<int32_t>(std::min<uint64_t>(level, status)), std::memory_order_relaxed);
}

int32_t logLevel() { return minimumLevel.load(std::memory_order_relaxed); }

bool severityFilter(const boost::log::attribute_value_set& values) {
  const auto it = values.find("Severity");
  if (it == values.end()) {
    return false;
  }
  const auto level = it->second.extract<severity_level>();
  return level && static_cast<int32_t>(*level) >= logLevel();
}

} // namespace logging

BOOST_LOG_GLOBAL_LOGGER_INIT(qvLogger, boost::log::sources::severity_logger_mt<logging::severity_level>) {
  logging::initLoggingGuard();
  return boost::log::sources::severity_logger_mt<logging::severity_level>();
}

} // namespace vextro
