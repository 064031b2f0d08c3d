#pragma once
// How an instrument is reached. `find` turns the address a user types
// (dev1234, ondra-dev3000.local:8004, myhost, 192.168.1.10:8004) into a
// device id and a record of the data server to contact, asking the data
// servers on the local network by discovery for a serial; `findAll` lists
// every device they report. Records are kept per id (letter case does not
// matter) for `get` and the property getters. Not thread-safe; each call
// that discovers blocks for the discovery's 2 s.

#include "CoreDiscovery/CoreDiscoveryProperty.hpp"
#include "CoreDiscovery/DeviceRequestInfo.hpp"
#include "DiscoveryProtocol.hpp"
#include "MulticastDiscovery.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vextro {

/// Where lookups ask: the local addresses to send from and the ports of
/// `find` and `findAll`. The defaults are the system's addresses and the
/// protocol's ports.
struct DiscoveryNetwork {
  LocalAddressSource localAddresses = getLocalAddresses;
  std::vector<uint16_t> findPorts = DISCOVERY_PORTS_FIND;
  std::vector<uint16_t> findAllPorts = DISCOVERY_PORTS_FIND_ALL;
};

class CoreDefaultDeviceConnectivity {
public:
  using DeviceRequestInfo = vextro::DeviceRequestInfo;

  CoreDefaultDeviceConnectivity() = default;
  explicit CoreDefaultDeviceConnectivity(DiscoveryNetwork network);

  /// Parses `address` (parseDeviceAddress's exceptions pass through), writes
  /// the device id to `deviceId` and stores the device's record. A serial
  /// without a typed address is looked for by discovery; when that fails a
  /// warning is logged and the record comes from the address alone, as when
  /// no data server lists the device. QVAPIException 0x801B "Device id
  /// couldn't be determined (neither serial nor hostname detected)." when
  /// the address gives neither.
  void find(const std::string& address, std::string& deviceId);
  /// Discovers every device the data servers report, stores a record for
  /// each, appends their ids (serials as reported) to `ids` and sorts all of
  /// `ids` in natural order. A failed discovery throws and changes nothing.
  void findAll(std::vector<std::string>& ids);
  /// Copies the record of `deviceId`; QVAPIException 0x801B "Device not
  /// found." when there is none.
  void get(const std::string& deviceId, CoreDiscoveryProperty& record) const;
  /// A numeric property ("timestamp", "serverport", "apilevel",
  /// "discoverable", "available", "minclientrev", "firmwarerev",
  /// "minserverrev"); QVAPIException 0x800E "Property '<name>' of type
  /// Integer not found." for any other name.
  void getPropInteger(const std::string& deviceId, const std::string& name, int64_t& value) const;
  /// A text property ("deviceid", "devicetype", "serveraddress",
  /// "interfaces", "connected", "owner", "status", "options",
  /// "serverversion"; lists joined by line feeds); QVAPIException 0x800E
  /// "Property '<name>' of type String not found." for any other name.
  void getPropString(const std::string& deviceId, const std::string& name, std::string& value) const;
  /// The record as indented JSON, every value a string, lists as arrays of
  /// their non-empty items.
  void getJSON(const std::string& deviceId, std::string& text) const;

  /// What a typed address gives: an IPv4 address with its port; a serial
  /// ("dev" and digits, any case) with optional family prefix, domain part
  /// (prefixed only) and port; or a host name with optional port.
  /// QVAPIException 0x801B "Plain IP should be provided with explicit port
  /// number.", "Use prefixed device name (e.g. 'ondra-devNNN') in hostname
  /// context." or "No valid device serial string."; boost::bad_lexical_cast
  /// when a port or serial is too large.
  static DeviceRequestInfo parseDeviceAddress(const std::string& address);

private:
  const CoreDiscoveryProperty& record(const std::string& deviceId) const;
  void storeProperties(const std::string& deviceId, const DeviceRequestInfo& info);

  DiscoveryNetwork m_network;
  /// By upper-cased id.
  std::map<std::string, CoreDiscoveryProperty> m_records;
};

} // namespace vextro
