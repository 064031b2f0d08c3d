#pragma once
// What travels in discovery messages: the message head, the request of a
// run, the identify message, and the device and server records built from
// answers. Plain values, copied into lists.

#include <cstdint>
#include <string>
#include <vector>

namespace vextro {

struct DiscoveryHeader {
  std::string request; ///< message name
  uint32_t version = 0;
  std::string id; ///< request id; an answer carries the id of its request
  /// Written only when non-zero; read from answers, never used.
  uint32_t minDiscoveryVersion = 0;
};

struct DiscoveryRequest {
  DiscoveryHeader header;
  /// DISCOVERY_FLAG_DEVICES / DISCOVERY_FLAG_SERVERS: the lists sent, and the
  /// records kept from answers.
  uint32_t flags = 0;
  std::vector<std::string> devices;
  std::vector<std::string> servers;
};

struct DiscoveryIdentify {
  DiscoveryHeader header;
  std::vector<std::string> devices;
};

/// One device as an answer reports it; the members are the JSON keys.
struct DiscoveryDevice {
  DiscoveryDevice() = default;
  /// The record of a responder: address and connection left empty, leading
  /// and trailing line feeds cut from `options`, `interface` added unless
  /// empty.
  DiscoveryDevice(const std::string& serial, const std::string& type, const std::string& interface,
                  bool available, const std::string& owner, const std::string& status, uint32_t statusFlags,
                  const std::string& options, uint32_t firmwareRev, uint32_t minServRev, uint64_t lastRefresh);

  /// Appends `name` unless it is empty or already listed (case-sensitive).
  void addInterface(const std::string& name);
  /// Stores `uid`; clearing a uid that was set is logged (debug).
  void setConnectedServerUid(const std::string& uid);

  std::string serial;
  std::string type;
  std::string address;
  std::vector<std::string> interfaces; ///< e.g. "1GbE", "USB", "PCIe"
  std::string connected;               ///< interface of its data-server connection; empty when none
  std::string connectedServerUid;
  bool available = false;
  std::string owner;
  std::string status;
  uint32_t statusFlags = 0;
  std::string options;
  uint32_t firmwareRev = 0;
  uint32_t minServRev = 0;
  uint64_t lastRefresh = 0;
};

/// One data or web server as an answer reports it.
struct DiscoveryServer {
  std::string uid;
  std::string type; ///< "dataserver" or "webserver", any letter case
  std::vector<std::string> addresses;
  uint16_t port = 0;
  uint32_t apiVersion = 0; ///< 0: not given
  std::string serverVersion;
  uint32_t minClientRev = 0;
  std::vector<DiscoveryDevice> devices;
};

/// True when the type is "dataserver" / "webserver", ignoring letter case.
bool isDataServer(const DiscoveryServer& server);
bool isWebServer(const DiscoveryServer& server);

} // namespace vextro
