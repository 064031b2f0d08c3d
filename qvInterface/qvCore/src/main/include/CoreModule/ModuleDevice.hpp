#pragma once
// What modules ask a device through their own connection: its channel
// numbers and its family.

#include "CoreConnection/CoreConnection.hpp"
#include "DeviceFamily.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vextro {

/// The channel numbers under "/<device>/<family>/", in the server's order
/// (empty names skipped). The connection's errors pass through; a child name
/// that is no number throws boost::bad_lexical_cast.
std::vector<uint64_t> listChannelIndices(CoreConnection& connection, const std::string& device,
                                         const std::string& family);
/// listChannelIndices of "demods", "boxcars" and "imps".
std::vector<uint64_t> listDemodChannels(CoreConnection& connection, const std::string& device);
std::vector<uint64_t> listBoxcarChannels(CoreConnection& connection, const std::string& device);
std::vector<uint64_t> listImpedanceChannels(CoreConnection& connection, const std::string& device);

/// The family of the device by its "/<device>/features/devtype" text; the
/// connection's errors pass through, an unknown type gives
/// DEVICE_FAMILY_NONE.
DeviceFamily_enum getDeviceFamily(CoreConnection& connection, const std::string& device);

} // namespace vextro
