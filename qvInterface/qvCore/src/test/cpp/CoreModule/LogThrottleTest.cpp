// Throttled warnings: one message per site and interval, then the count of
// the repeats it swallowed.

#include "CoreModule/LogThrottle.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace vextro {
namespace testing {
namespace {

// Drives a throttle with a one-millisecond interval from two source lines and compares the
// captured log with the exact texts expected, including the repeat count.
TEST(LogThrottle, OneMessagePerSiteAndInterval) {
  LogCapture log;
  const auto tracker = TimeTracker::create();
  LogThrottle throttle(tracker, std::chrono::milliseconds(1));
  // The lambda fixes __LINE__, so its calls share one site: of the first three, one is written and
  // two are reported later as (+2 similar).
  auto warn = [&] { throttle.site(__LINE__, __FILE__).write("segment skipped"); };
  for (int i = 0; i < 3; ++i) {
    warn();
  }
  throttle.site(__LINE__, __FILE__).write("other site");
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  tracker->update();
  warn();
  // Falls into the interval that the previous call opened, so it adds no message.
  warn();
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{"segment skipped", "other site", "segment skipped (+2 similar)"}));
  EXPECT_EQ(log.records().front().severity, logging::warning);
}

TEST(RepeatedLogMessage, InactiveWritesNothing) {
  LogCapture log;
  RepeatedLogMessage(false, logging::error, 4).write("hidden");
  RepeatedLogMessage(true, logging::error, 0).write("shown");
  EXPECT_EQ(log.messages(), std::vector<std::string>{"shown"});
}

} // namespace
} // namespace testing
} // namespace vextro
