/*
 * Sorts node paths into stream kinds by matching them against a table of regular expressions,
 * ignoring case. The table is indexed by the numeric value of StreamPath, so the enum and the
 * table must change together. One further pattern takes a demodulator sample path apart into its
 * prefix and index.
 */
#include "CoreNode/StreamPathPatterns.hpp"

#include <boost/regex.hpp>

#include <array>

namespace vextro {

namespace stream_path_patterns {

boost::regex streamPattern(const char* expression) {
  return boost::regex(expression, boost::regex::perl | boost::regex::icase);
}

// In the order of StreamPath.
const std::array<boost::regex, 7> streamPathTable = {
    streamPattern("/dev[0-9]+/demods/[0-9]+/sample"),
    streamPattern("/dev[0-9]+/auxins/[0-9]+/sample"),
    streamPattern("/dev[0-9]+/imps/[0-9]+/sample"),
    streamPattern("/dev[0-9]+/cnts/[0-9]+/sample"),
    streamPattern("/dev[0-9]+/triggers/streams/[0-9]+/sample"),
    streamPattern("/dev[0-9]+/pids/[0-9]+/stream/(error|shift|value)"),
    streamPattern("/dev[0-9]+/boxcars/[0-9]+/sample"),
};

// "/dev12/demods/3/sample" yields the prefix "/dev12/demods/3/" and the index "3".
const boost::regex demodCapturePattern = streamPattern("(\\/dev[0-9]+\\/demods\\/([0-9]+)\\/)sample$");

} // namespace stream_path_patterns

bool isStreamPath(StreamPath kind, const std::string& path) {
  // regex_match must cover the whole path, so a longer path does not match; at() throws for a kind
  // beyond the table.
  return boost::regex_match(path, stream_path_patterns::streamPathTable.at(static_cast<size_t>(kind)));
}

// prefix and index are written only on a match.
bool matchDemodSamplePath(const std::string& path, std::string& prefix, std::string& index) {
  boost::smatch match;
  if (!boost::regex_match(path, match, stream_path_patterns::demodCapturePattern) || match[1].length() == 0 ||
      match[2].length() == 0) {
    return false;
  }
  prefix = match[1];
  index = match[2];
  return true;
}

bool isEquisampledStream(const std::string& path) {
  return isStreamPath(StreamPath::pidStreamPattern, path) ||
         isStreamPath(StreamPath::boxcarSamplePattern, path);
}

} // namespace vextro
