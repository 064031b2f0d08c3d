/*
 * Finds the seconds per tick for a path and caches the result by its first path element, so the
 * server is asked once for each base. Values that cannot serve as a time base are refused with an
 * exception.
 */
#include "CoreConnection/CoreConnection.hpp"

#include "QVException.hpp"

#include <boost/regex.hpp>

#include <cmath>
#include <sstream>

namespace vextro {

namespace {

/// A clock base or time base that would give infinite or negative times.
[[noreturn]] void refuse(const char* what, double value, const std::string& node) {
  std::ostringstream text;
  text << "Invalid " << what << " " << value << " read from '" << node << "'.";
  QV_THROW(QVException(text.str()));
}

bool usable(double value) {
  return value > 0.0 && std::isfinite(value);
}

} // namespace

// For "/dev12/demods/0" the base is "/dev12/". A path with no such start, or without the slash
// after it, throws.
double CoreConnection::getTimeBase(const std::string& path) {
  static const boost::regex basePattern("^(/(qv|dev[0-9]+|session)/).*", boost::regex::perl | boost::regex::icase);
  boost::smatch match;
  if (!boost::regex_match(path, match, basePattern)) {
    QV_THROW(QVAPIException("Could not extract base path from '" + path + "'."));
  }
  const std::string base = match[1].str();
  const auto cached = m_timeBases.find(base);
  if (cached != m_timeBases.end()) {
    return cached->second;
  }
  double timeBase = 0.0;
  if (base == "/session/" || base == "/qv/") {
    const std::string node = "/qv/clockbase";
    const double clockBase = getDouble(node);
    timeBase = 1.0 / clockBase;
    // Both are tested because a tiny clock base such as 1e-310 is usable itself, yet its
    // reciprocal is infinite.
    if (!usable(clockBase) || !usable(timeBase)) {
      refuse("clock base", clockBase, node);
    }
  } else {
    const std::string node = base + "system/properties/timebase";
    timeBase = getDouble(node);
    if (!usable(timeBase)) {
      refuse("time base", timeBase, node);
    }
  }
  // Stored only after the check, so a refused value is read afresh next time.
  m_timeBases[base] = timeBase;
  return timeBase;
}

uint64_t CoreConnection::deviceTimestamp(const std::string& device) {
  return findOrAddDevice(device, m_deviceTimestamps);
}

} // namespace vextro
