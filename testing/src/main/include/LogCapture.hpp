#pragma once
// Collects the records that the process-wide logger lets through while the
// capture lives, so tests can assert on logged texts. Switches logging on for
// its lifetime and restores the previous state and minimum level after.

#include "Logger.hpp"

#include <boost/shared_ptr.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace vextro {
namespace testing {

struct CapturedRecord {
  logging::severity_level severity;
  std::string message;
};

class LogCapture {
public:
  /// Lets records of `minimumLevel` and above through while alive.
  explicit LogCapture(int32_t minimumLevel = logging::warning);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<CapturedRecord> records() const;
  std::vector<std::string> messages() const;
  /// Number of records whose message equals `text` exactly.
  size_t count(const std::string& text) const;
  /// True when some record's message contains `fragment`.
  bool contains(const std::string& fragment) const;
  void clear();

  struct Store;

private:
  boost::shared_ptr<Store> m_store;
  boost::shared_ptr<void> m_sink;
  int32_t m_previousLevel;
  bool m_previousEnabled;
};

} // namespace testing
} // namespace vextro
