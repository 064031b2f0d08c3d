#pragma once
// The connectivity record of one device: which data server to contact, with
// which API level and over which interfaces, and what the data servers on
// the network report about the device. Member order is the order of its 17
// properties ("timestamp", "deviceid", ... "minserverrev").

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
  uint32_t apiLevel = 1;
  std::string serverVersion;
  uint32_t minClientRevision = 0;
  /// Filled from a discovery answer.
  bool discoverable = false;
  std::vector<std::string> interfaces;
  /// The interface of the device's data-server connection; empty when none.
  std::string connected;
  bool available = false;
  std::string owner;
  std::string status;
  std::vector<std::string> options;
  uint32_t firmwareRevision = 0;
  uint32_t minServerRevision = 0;
};

} // namespace vextro
