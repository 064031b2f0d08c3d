/*
 * Finds devices by multicast discovery or from a typed address and keeps one property record per
 * device. Both find and findAll gather what they learn in a DeviceRequestInfo, which
 * storeProperties turns into a record, with family defaults where discovery gave nothing. Later
 * reads go through record, so a device has to be found before its properties can be read.
 */
#include "CoreDiscovery/CoreDefaultDeviceConnectivity.hpp"

#include "CoreDiscovery/DeviceCandidates.hpp"
#include "ErrorCodes.hpp"
#include "Logger.hpp"
#include "NaturalCompare.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <locale>
#include <utility>

namespace vextro {

namespace {

constexpr int32_t ALL_ADDRESS_KINDS = 15;
constexpr uint64_t HOP_LIMIT = 1;
constexpr int64_t DISCOVERY_TIMEOUT_MS = 2000;

/// Ids compare without regard to letter case.
std::string idKey(const std::string& deviceId) {
  return boost::to_upper_copy(deviceId, std::locale());
}

bool sameId(const std::string& a, const std::string& b) {
  return boost::iequals(a, b, std::locale());
}

/// A device as one server reaches it: the device's "address" is that server's.
struct Candidate {
  DiscoveryDevice device;
  // Points into the server list the candidate was built from, so that list must outlive the
  // candidate.
  const DiscoveryServer* server;
};

DiscoveryDevice atAddress(const DiscoveryDevice& device, const std::string& address) {
  DiscoveryDevice copy = device;
  copy.address = address;
  return copy;
}

/// The addresses through which data servers reach `deviceId`: those of the
/// server it is connected to, else those of every server that lists it.
std::vector<Candidate> candidatesFor(const std::string& deviceId, const std::vector<DiscoveryServer>& servers) {
  std::vector<Candidate> candidates;
  for (const auto& server : servers) {
    if (!isDataServer(server)) {
      continue;
    }
    bool connectedFound = false;
    for (const auto& device : server.devices) {
      if (!sameId(device.serial, deviceId)) {
        continue;
      }
      if (const DiscoveryServer* connected = connectedServer(device, servers)) {
        // A server that already holds the device is the way to reach it, so the addresses gathered
        // from servers that merely list it are dropped.
        candidates.clear();
        for (const auto& address : connected->addresses) {
          candidates.push_back({atAddress(device, address), connected});
        }
        // Keeps later entries of this server from adding plain addresses again, and ends the
        // search after this server.
        connectedFound = true;
      } else if (!connectedFound) {
        for (const auto& address : server.addresses) {
          candidates.push_back({atAddress(device, address), &server});
        }
      }
    }
    if (connectedFound) {
      break;
    }
  }
  // The sort is stable, so equally ranked addresses stay in the order in which discovery reported
  // them.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return candidateBefore(a.device, b.device); });
  return candidates;
}

} // namespace

CoreDefaultDeviceConnectivity::CoreDefaultDeviceConnectivity(DiscoveryNetwork network)
    : m_network(std::move(network)) {}

void CoreDefaultDeviceConnectivity::find(const std::string& address, std::string& deviceId) {
  DeviceRequestInfo info = parseDeviceAddress(address);
  // Tested first because a prefixed name with a domain part sets both flags: "ondra-dev4100.lab"
  // gets the id "DEV4100", not its host name.
  if (info.flags & DeviceRequestInfo::SERIAL) {
    deviceId = "DEV" + std::to_string(info.serial);
  } else if (info.flags & DeviceRequestInfo::ADDRESS) {
    deviceId = idKey(info.address);
  } else {
    QV_THROW(QVAPIException("Device id couldn't be determined (neither serial nor hostname detected).",
                            ApiStatusCode::DeviceNotFound));
  }
  // A typed address already says where to connect, so no search is made and the record is not
  // marked discoverable.
  if (!(info.flags & DeviceRequestInfo::ADDRESS)) {
    try {
      MulticastDiscovery discovery(ALL_ADDRESS_KINDS, m_network.findPorts, HOP_LIMIT, m_network.localAddresses);
      discovery.discover(DISCOVERY_FLAG_SERVERS, {deviceId}, {}, DISCOVERY_TIMEOUT_MS);
      const std::vector<DiscoveryServer> servers = discovery.servers();
      const auto candidates = candidatesFor(deviceId, servers);
      if (!candidates.empty()) {
        // The front candidate is the best ranked one. With no candidate, info stays as parsed and
        // family defaults apply: an unanswered "dev4100" becomes "ondra-dev4100", port 8004, API
        // level 6 and PCIe.
        fillFromDiscovery(info, candidates.front().device, servers, candidates.front().server);
      }
    } catch (const std::exception& e) {
      // A failed search is not an error for the caller, as a record is still stored below.
      QV_LOG(warning) << "Discovery failed. Will fall back to access device by name resolution. " << e.what();
    }
  }
  storeProperties(deviceId, info);
}

void CoreDefaultDeviceConnectivity::findAll(std::vector<std::string>& ids) {
  MulticastDiscovery discovery(ALL_ADDRESS_KINDS, m_network.findAllPorts, HOP_LIMIT, m_network.localAddresses);
  discovery.discover(DISCOVERY_FLAG_SERVERS, {}, {}, DISCOVERY_TIMEOUT_MS);
  const std::vector<DiscoveryServer> servers = discovery.servers();

  std::vector<Candidate> distinct;
  for (const auto& server : servers) {
    if (!isDataServer(server)) {
      continue;
    }
    for (const auto& device : server.devices) {
      auto entry = std::find_if(distinct.begin(), distinct.end(),
                                [&](const Candidate& c) { return sameId(c.device.serial, device.serial); });
      if (entry == distinct.end()) {
        // The first sighting of a serial supplies the device details. The iterator is taken from
        // insert because growing the vector invalidates the old one.
        entry = distinct.insert(distinct.end(), Candidate{device, nullptr});
      }
      const DiscoveryServer* connected = connectedServer(device, servers);
      if (connected && !connected->addresses.empty()) {
        // Later sightings change only the way to reach the device, and only when a connected
        // server with an address is known.
        entry->device.address = connected->addresses.front();
        entry->server = connected;
      }
    }
  }

  for (const auto& entry : distinct) {
    DeviceRequestInfo info;
    fillFromDiscovery(info, entry.device, servers, entry.server);
    storeProperties(entry.device.serial, info);
    // Ids already in the caller's vector are kept and sorted in with the new ones.
    ids.push_back(entry.device.serial);
  }
  std::sort(ids.begin(), ids.end(), NaturalLess());
}

void CoreDefaultDeviceConnectivity::storeProperties(const std::string& deviceId, const DeviceRequestInfo& info) {
  // Starts from an empty record that replaces the stored one, so details from an earlier discovery
  // do not survive a later lookup without one.
  CoreDiscoveryProperty record;
  record.deviceId = deviceId;
  record.serverAddress = getServerAddress(info);
  record.serverPort = getServerPort(info);
  record.apiLevel = getAPILevel(info);
  record.interfaces = getInterfaces(info);
  if (info.flags & DeviceRequestInfo::DISCOVERY) {
    record.deviceType = info.deviceType;
    record.serverVersion = info.serverVersion;
    record.minClientRevision = info.minClientRev;
    record.connected = info.connected;
    record.available = info.available;
    record.owner = info.owner;
    record.status = info.status;
    record.options = info.options;
    record.firmwareRevision = info.firmwareRev;
    record.minServerRevision = info.minServerRev;
    record.discoverable = true;
  }
  // Stored under the upper-case key, while deviceId inside the record keeps the spelling it was
  // found with.
  m_records[idKey(deviceId)] = std::move(record);
}

// The reference points into m_records, so a later find or findAll for the same device changes what
// it refers to.
const CoreDiscoveryProperty& CoreDefaultDeviceConnectivity::record(const std::string& deviceId) const {
  const auto found = m_records.find(idKey(deviceId));
  if (found == m_records.end()) {
    QV_THROW(QVAPIException("Device not found.", ApiStatusCode::DeviceNotFound));
  }
  return found->second;
}

void CoreDefaultDeviceConnectivity::get(const std::string& deviceId, CoreDiscoveryProperty& record) const {
  record = this->record(deviceId);
}

} // namespace vextro
