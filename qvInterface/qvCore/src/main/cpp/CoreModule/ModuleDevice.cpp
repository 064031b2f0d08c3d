/*
 * Queries a device's node tree through the connection: channel numbers come from the child names
 * listed under a family branch, and the device family from the bytes of its features/devtype node.
 */
#include "CoreModule/ModuleDevice.hpp"

#include "PlaceholderMap.hpp"

#include <boost/lexical_cast.hpp>

namespace vextro {

std::vector<uint64_t> listChannelIndices(CoreConnection& connection, const std::string& device,
                                         const std::string& family) {
  const std::string path = PlaceholderMap("device", device).replace("/$device$/" + family + "/");
  std::vector<uint64_t> indices;
  for (const auto& name : connection.listNodes(path, 0)) {
    // lexical_cast throws on text that is not a number, and an empty name would count as such. Any
    // other non-numeric name still ends the whole listing with an exception.
    if (!name.empty()) {
      indices.push_back(boost::lexical_cast<uint64_t>(name));
    }
  }
  return indices;
}

std::vector<uint64_t> listDemodChannels(CoreConnection& connection, const std::string& device) {
  return listChannelIndices(connection, device, "demods");
}

std::vector<uint64_t> listBoxcarChannels(CoreConnection& connection, const std::string& device) {
  return listChannelIndices(connection, device, "boxcars");
}

std::vector<uint64_t> listImpedanceChannels(CoreConnection& connection, const std::string& device) {
  return listChannelIndices(connection, device, "imps");
}

DeviceFamily_enum getDeviceFamily(CoreConnection& connection, const std::string& device) {
  const std::vector<uint8_t> bytes =
      connection.getByte(PlaceholderMap("device", device).replace("/$device$/features/devtype"));
  return deviceFamilyFromString(std::string(bytes.begin(), bytes.end()));
}

} // namespace vextro
