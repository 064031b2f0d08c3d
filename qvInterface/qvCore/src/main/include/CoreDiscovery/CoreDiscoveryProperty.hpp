#pragma once
// The discovery record of one device: what its data server announced in
// answer to a discovery request.

#include <cstdint>
#include <string>
#include <vector>

namespace vextro {

struct CoreDiscoveryProperty {
  uint64_t timestamp = 0;
  std::string deviceId;
  std::string deviceType;
  std::string serverAddress;
  uint16_t serverPort = 0;
  uint32_t apiLevel = 0;
  std::string serverVersion;
  uint32_t minClientRevision = 0;
  bool discoverable = false;
  std::vector<std::string> interfaces;
  /// The data server the device is connected to; empty when none.
  std::string connected;
  bool available = false;
  std::string owner;
  std::string status;
  std::vector<std::string> options;
  uint32_t firmwareRevision = 0;
  uint32_t minServerRevision = 0;
};

} // namespace vextro
