#pragma once
// What is known about a device between parsing the typed address, discovery
// and storing its record, and the rules that fill in what is not known.

#include <cstdint>
#include <string>
#include <vector>

namespace vextro {

struct DeviceRequestInfo {
  /// Which fields hold a value.
  static constexpr uint64_t FAMILY = 1;
  static constexpr uint64_t SERIAL = 2;
  static constexpr uint64_t ADDRESS = 4;
  static constexpr uint64_t PORT = 8;
  /// Device type, interfaces ... server port and API level: from discovery.
  static constexpr uint64_t DISCOVERY = 16;

  uint64_t flags = 0;
  uint32_t deviceFamily = 0; ///< DeviceFamily_enum
  std::string deviceType;
  uint32_t serial = 0; ///< the digits after "dev"
  std::string address;
  uint16_t port = 0; ///< typed with the address
  std::vector<std::string> interfaces;
  std::string connected;
  bool available = false;
  std::string owner;
  std::string status;
  std::vector<std::string> options;
  std::string serverVersion;
  uint32_t minClientRev = 0;
  uint32_t firmwareRev = 0;
  uint32_t minServerRev = 0;
  /// Port and API level of the data server that reaches the device, as its
  /// answer reported them; 0 when it did not.
  uint16_t serverPort = 0;
  uint32_t apiLevel = 0;
};

/// The address typed, else the instrument's own host name for an Ondra
/// ("ondra-dev<serial>"), else "127.0.0.1".
std::string getServerAddress(const DeviceRequestInfo& info);
/// The port typed, else the reaching server's, else 8005 for a Tarvo and
/// 8004 for the others.
uint16_t getServerPort(const DeviceRequestInfo& info);
/// The reaching server's API level, else 1 for a Tarvo and 6 for the others.
uint32_t getAPILevel(const DeviceRequestInfo& info);
/// The discovered interfaces, else those of the family: Tarvo "USB", Ondra
/// "PCIe", the others "USB" and "1GbE"; none without a family.
std::vector<std::string> getInterfaces(const DeviceRequestInfo& info);

} // namespace vextro
