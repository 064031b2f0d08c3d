/*
 * Checks the two text forms of a posix time, one for file names and one for headers, and the text
 * for an unset time.
 */
#include "TimeStampText.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <gtest/gtest.h>

using namespace vextro;
namespace pt = boost::posix_time;

TEST(TimeStampText, FileAndHeaderForms) {
  // The 250 milliseconds appear in neither form; the time is cut to whole seconds.
  const pt::ptime time(boost::gregorian::date(2019, 5, 5), pt::hours(14) + pt::minutes(3) + pt::seconds(7) +
                                                                pt::milliseconds(250));
  EXPECT_EQ(formatPosixTime(time, true), "20190505_140307");
  EXPECT_EQ(formatPosixTime(time, false), "2019/05/05 14:03:07");
  const pt::ptime midnight(boost::gregorian::date(2001, 1, 2));
  EXPECT_EQ(formatPosixTime(midnight, true), "20010102_000000");
}

TEST(TimeStampText, NotADateTime) {
  // A default-constructed ptime is not a date-time, so both forms fall back to the same words.
  EXPECT_EQ(formatPosixTime(pt::ptime(), true), "not-a-date-time");
  EXPECT_EQ(formatPosixTime(pt::ptime(), false), "not-a-date-time");
}
