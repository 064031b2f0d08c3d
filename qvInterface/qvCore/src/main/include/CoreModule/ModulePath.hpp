#pragma once
// Paths as the module calls receive them: parameter paths with or without
// the module name, parameter patterns, device-relative node paths and device
// serials.

#include <boost/format.hpp>
#include <boost/regex.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vextro {

/// Flag of wildcardToRegex: the pattern also matches every path below the
/// ones it names (the recursive bit of the listing flags).
constexpr uint32_t wildcardRecursive = 0x1;

/// The key of a module parameter: `path` without a leading "<moduleName>/"
/// (with or without a slash before it), starting with "/". For the module
/// "sweep": "sweep/save/save", "/sweep/save/save" and "save/save" give
/// "/save/save"; "xsweep/a" gives "/xsweep/a"; "" gives "/".
std::string normalizeModulePath(const std::string& moduleName, const std::string& path);

/// `pattern` as a case-insensitive expression to match against whole paths.
/// A "*" stands for one or more characters other than "/"; every other
/// character stands for itself. With wildcardRecursive the expression also
/// matches the paths below: "/save/*" then matches "/save/a/b", "/*/x"
/// matches "/a/x/y" but not "/a/xz".
boost::regex wildcardToRegex(const std::string& pattern, uint32_t flags);

/// A relative `path` as "/<device>/<path>", an absolute one as it is; either
/// lower-cased.
std::string toAbsoluteDevicePath(const std::string& path, const std::string& device);

/// `path` without a leading "/devN/" (any case): "/DEV3/demods/0" gives
/// "demods/0".
std::string stripDevicePrefix(const std::string& path);

/// True when the whole text is "dev" and digits, in any case.
bool isDeviceSerial(const std::string& text);

/// True when every entry, trimmed, is a device serial; true for no entries.
bool isValidDeviceSerials(const std::vector<std::string>& serials);

/// True for a non-empty comma-separated list of device serials ("dev1, DEV22",
/// "dev1,,dev2"); false for "" and for any other separator.
bool isValidDeviceList(const std::string& list);

/// A Boost format that accepts fewer or more arguments than its directives
/// name (other format errors still throw), for warning texts that callers
/// may word freely.
boost::format makeTolerantFormat(const std::string& format);

} // namespace vextro
