/*
 * Adds a sink to the process-wide Boost.Log core that copies the severity and text of the records
 * it gets into a store in memory. The capture and its backend share that store through a shared
 * pointer, and the store's mutex guards it between logging threads and the test that reads. The
 * queries build on one another: records() copies the store, messages() takes the texts from that
 * copy, and count() and contains() search those. The destructor removes the sink before it puts
 * the saved logging state back.
 */
#include "LogCapture.hpp"

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>

namespace vextro {
namespace testing {

struct LogCapture::Store {
  mutable std::mutex mutex;
  std::vector<CapturedRecord> records;
};

namespace {

// With concurrent_feeding the front end does not serialize calls to consume(), so the backend must
// do its own locking.
class CaptureBackend
    : public boost::log::sinks::basic_sink_backend<boost::log::sinks::concurrent_feeding> {
public:
  explicit CaptureBackend(boost::shared_ptr<LogCapture::Store> store) : m_store(std::move(store)) {}

  void consume(const boost::log::record_view& rec) {
    // A record without a severity is kept as trace, one without a message with an empty text.
    CapturedRecord captured{logging::trace, {}};
    if (auto sev = boost::log::extract<logging::severity_level>("Severity", rec)) {
      captured.severity = *sev;
    }
    if (auto msg = boost::log::extract<std::string>("Message", rec)) {
      captured.message = *msg;
    }
    std::lock_guard<std::mutex> lock(m_store->mutex);
    m_store->records.push_back(std::move(captured));
  }

private:
  boost::shared_ptr<LogCapture::Store> m_store;
};

using CaptureSink = boost::log::sinks::synchronous_sink<CaptureBackend>;

} // namespace

LogCapture::LogCapture(int32_t minimumLevel)
    : m_store(boost::make_shared<Store>()), m_previousLevel(logging::logLevel()),
      m_previousEnabled(boost::log::core::get()->get_logging_enabled()) {
  // The logger's first use switches logging off; let that happen before the
  // capture switches it on.
  qvLogger::get();
  auto sink = boost::make_shared<CaptureSink>(boost::make_shared<CaptureBackend>(m_store));
  sink->set_filter(&logging::severityFilter);
  boost::log::core::get()->add_sink(sink);
  m_sink = sink;
  // A negative level becomes 0 first: cast directly, -1 would turn into the largest uint64_t.
  logging::setLogLevel(static_cast<uint64_t>(std::max(minimumLevel, 0)));
  boost::log::core::get()->set_logging_enabled(true);
}

LogCapture::~LogCapture() {
  auto core = boost::log::core::get();
  // m_sink is held as a void pointer, so it needs the cast back to the type that was added.
  core->remove_sink(boost::static_pointer_cast<CaptureSink>(m_sink));
  core->set_logging_enabled(m_previousEnabled);
  logging::setLogLevel(static_cast<uint64_t>(m_previousLevel));
}

std::vector<CapturedRecord> LogCapture::records() const {
  std::lock_guard<std::mutex> lock(m_store->mutex);
  // The copy is made under the lock, so callers can walk it while other threads go on logging.
  return m_store->records;
}

std::vector<std::string> LogCapture::messages() const {
  std::vector<std::string> out;
  for (const auto& r : records()) {
    out.push_back(r.message);
  }
  return out;
}

size_t LogCapture::count(const std::string& text) const {
  // Both iterators must come from one vector, and each call of messages() makes a new one.
  const auto all = messages();
  return static_cast<size_t>(std::count(all.begin(), all.end(), text));
}

bool LogCapture::contains(const std::string& fragment) const {
  const auto all = messages();
  return std::any_of(all.begin(), all.end(),
                     [&](const std::string& m) { return m.find(fragment) != std::string::npos; });
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(m_store->mutex);
  m_store->records.clear();
}

} // namespace testing
} // namespace vextro
