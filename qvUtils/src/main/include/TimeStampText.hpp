#pragma once

#include <boost/date_time/posix_time/ptime.hpp>

#include <string>

namespace vextro {

/// The time stamp text of a time point, to the second: "20190505_140307"
/// for file, directory and session names (forFileName set), otherwise
/// "2019/05/05 14:03:07" for headers and messages. Special time points
/// give boost's own text ("not-a-date-time", "+infinity", "-infinity").
std::string formatPosixTime(const boost::posix_time::ptime& time, bool forFileName);

} // namespace vextro
