/*
 * Names a chunk by counter and local time, repeating the name while the timestamp stays the same;
 * the counter returns to 0 after 999.
 */
#include "CoreModule/ChunkNameGenerator.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/format.hpp>

namespace vextro {

std::string ChunkNameGenerator::generate(uint64_t timestamp) {
  if (timestamp == m_lastTimestamp) {
    return m_name;
  }
  const boost::posix_time::time_duration time = boost::posix_time::microsec_clock::local_time().time_of_day();
  // Keeps four digits of the second's fraction: 123456 microseconds become 1234.
  const int64_t tenthsOfMilliseconds = time.total_microseconds() % 1000000 / 100;
  m_name = (boost::format("%03d %02d:%02d:%02d.%04d") % m_count % time.hours() % time.minutes() % time.seconds() %
            tenthsOfMilliseconds)
               .str();
  m_lastTimestamp = timestamp;
  m_count = m_count >= 999 ? 0 : m_count + 1;
  return m_name;
}

} // namespace vextro
