/*
 * Formats a time to whole seconds, either for reading or, without slashes, colons and spaces, for
 * file names.
 */
#include "TimeStampText.hpp"

#include <boost/date_time/posix_time/time_formatters.hpp>

#include <cstdio>

namespace vextro {

std::string formatPosixTime(const boost::posix_time::ptime& time, bool forFileName) {
  // Special values such as not-a-date-time have no calendar fields to read, so they must leave
  // before date() is taken apart.
  if (time.is_special()) {
    return boost::posix_time::to_simple_string(time);
  }
  const auto date = time.date();
  const auto clock = time.time_of_day();
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, forFileName ? "%04d%02d%02d_%02d%02d%02d" : "%04d/%02d/%02d %02d:%02d:%02d",
                static_cast<int>(date.year()), static_cast<int>(date.month()), static_cast<int>(date.day()),
                static_cast<int>(clock.hours()), static_cast<int>(clock.minutes()), static_cast<int>(clock.seconds()));
  return buffer;
}

} // namespace vextro
