/*
 * Turns user-written paths and device names into the forms used for matching. Module paths get a
 * leading slash and lose the module name, wildcard patterns become case-insensitive expressions,
 * and relative device paths gain their device. Further helpers check device serials and prepare
 * message formats that accept a varying number of arguments.
 */
#include "CoreModule/ModulePath.hpp"

#include "NodePath.hpp"
#include "PlaceholderMap.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <locale>

namespace vextro {

namespace {

const std::string anySegment = "[^\\/]+";

} // namespace

std::string normalizeModulePath(const std::string& moduleName, const std::string& path) {
  // Only a leading module name is the module's: "xsweep/a" names another path.
  const std::string prefix = moduleName + "/";
  std::string rest = path;
  const size_t start = boost::starts_with(rest, "/") ? 1 : 0;
  // For the module "sweep", "/sweep/a", "sweep/a" and "a" all end up as "/a".
  if (rest.compare(start, prefix.size(), prefix) == 0) {
    rest.erase(0, start + prefix.size());
  }
  if (!rest.empty() && rest.front() == '/') {
    return rest;
  }
  return "/" + rest;
}

boost::regex wildcardToRegex(const std::string& pattern, uint32_t flags) {
  std::string expression;
  for (const char c : pattern) {
    if (c == '*') {
      expression += anySegment;
    } else {
      if (isRegexMetacharacter(c)) {
        expression += '\\';
      }
      expression += c;
    }
  }
  if (flags & wildcardRecursive) {
    if (boost::ends_with(expression, anySegment)) {
      expression.replace(expression.size() - anySegment.size(), anySegment.size(), ".*");
    } else if (expression.empty() || expression.back() == '/') {
      expression += ".*";
    } else {
      // Below the named path, not a longer name beside it.
      expression += "(/.*)?";
    }
  }
  return boost::regex(expression, boost::regex::perl | boost::regex::icase);
}

std::string toAbsoluteDevicePath(const std::string& path, const std::string& device) {
  std::string result = path;
  // An empty path or one with a leading slash is only lowercased. With device "DEV12", "demods/0"
  // becomes "/dev12/demods/0".
  if (!path.empty() && path.front() != '/') {
    PlaceholderMap placeholders("device", device);
    placeholders.set("relativepath", path);
    result = placeholders.replace("/$device$/$relativepath$");
  }
  return boost::to_lower_copy(result, std::locale::classic());
}

std::string stripDevicePrefix(const std::string& path) {
  static const boost::regex devicePrefix("^/dev[0-9]+/", boost::regex::perl | boost::regex::icase);
  // The slash after the serial goes too: "/dev12/demods/0" becomes "demods/0".
  return boost::regex_replace(path, devicePrefix, "", boost::format_first_only);
}

bool isDeviceSerial(const std::string& text) {
  static const boost::regex serial("dev[0-9]+", boost::regex::perl | boost::regex::icase);
  return boost::regex_match(text, serial);
}

// Spaces around a serial are tolerated. An empty vector passes, as no entry fails.
bool isValidDeviceSerials(const std::vector<std::string>& serials) {
  for (const auto& entry : serials) {
    const std::string serial =
        boost::to_lower_copy(boost::trim_copy_if(entry, boost::is_space(std::locale::classic())), std::locale::classic());
    if (!isDeviceSerial(serial)) {
      return false;
    }
  }
  return true;
}

bool isValidDeviceList(const std::string& list) {
  // An empty list names no device, so it cannot be a valid device list.
  if (list.empty()) {
    return false;
  }
  std::vector<std::string> serials;
  // Adjacent commas count as one, but a leading or trailing comma leaves an empty entry, which
  // fails the check.
  boost::split(serials, list, boost::is_any_of(","), boost::token_compress_on);
  return isValidDeviceSerials(serials);
}

boost::format makeTolerantFormat(const std::string& format) {
  boost::format result(format);
  // Surplus or missing arguments no longer throw, so a text may use fewer than it is fed.
  // Malformed directives still throw, already in the constructor above.
  result.exceptions(boost::io::all_error_bits ^ (boost::io::too_many_args_bit | boost::io::too_few_args_bit));
  return result;
}

} // namespace vextro
