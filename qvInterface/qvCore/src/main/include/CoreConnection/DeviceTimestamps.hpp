#pragma once
// Timestamps for values that the server sends without one: the last
// timestamp known for the value's device, or a process-wide microsecond
// clock for the server's own "/qv/" paths.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vextro {

/// The last known timestamp of each device, in order of first use.
using DeviceTimestamps = std::vector<std::pair<std::string, uint64_t>>;

/// The timestamp of the device named exactly so; a new device starts at 1.
uint64_t& findOrAddDevice(const std::string& device, DeviceTimestamps& timestamps);
/// Stores the timestamp for the device of `path`; nothing for a path that
/// names no device.
void setDeviceTimestamp(uint64_t timestamp, const std::string& path, DeviceTimestamps& timestamps);
/// The timestamp of an untimed value of `path`: the microsecond clock for
/// "/qv/" paths (any case), the device's timestamp for device paths, and 1
/// for other paths.
uint64_t timestampForPath(const std::string& path, DeviceTimestamps& timestamps);
/// Microseconds since the first call in this process (0 at the first).
int64_t microsecondsSinceFirstUse();
/// True when the path starts with "/qv/" in any letter case.
bool isServerPath(const std::string& path);

} // namespace vextro
