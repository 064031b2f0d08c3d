/*
 * Keeps the last known timestamp for each device and supplies one for data that has none. Server
 * paths use elapsed microseconds instead, and paths without a device get 1.
 */
#include "CoreConnection/DeviceTimestamps.hpp"

#include "PathSignalPair.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <chrono>

namespace vextro {

// A device not seen before is added with timestamp 1. Do not keep the returned reference across a
// call that may add another device.
uint64_t& findOrAddDevice(const std::string& device, DeviceTimestamps& timestamps) {
  const auto found = std::find_if(timestamps.begin(), timestamps.end(),
                                  [&](const auto& entry) { return entry.first == device; });
  if (found != timestamps.end()) {
    return found->second;
  }
  timestamps.emplace_back(device, 1);
  return timestamps.back().second;
}

void setDeviceTimestamp(uint64_t timestamp, const std::string& path, DeviceTimestamps& timestamps) {
  const std::string device = extractDeviceFromPath(path);
  if (!device.empty()) {
    findOrAddDevice(device, timestamps) = timestamp;
  }
}

bool isServerPath(const std::string& path) {
  return boost::algorithm::istarts_with(path, "/qv/");
}

uint64_t timestampForPath(const std::string& path, DeviceTimestamps& timestamps) {
  if (isServerPath(path)) {
    return static_cast<uint64_t>(microsecondsSinceFirstUse());
  }
  const std::string device = extractDeviceFromPath(path);
  // Even this lookup adds an unknown device, hence the non-const list.
  return device.empty() ? 1 : findOrAddDevice(device, timestamps);
}

int64_t microsecondsSinceFirstUse() {
  // Set on the first call, before the second clock reading, so the result is never negative.
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace vextro
