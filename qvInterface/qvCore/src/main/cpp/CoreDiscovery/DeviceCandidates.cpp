/*
 * Ranks the ways to reach a discovered device and copies the chosen one into a DeviceRequestInfo.
 * Lower ranks are better, with 200 for an empty name and 255 for an unknown one, so a missing
 * value beats an unfamiliar one. Servers are matched to devices by uid.
 */
#include "CoreDiscovery/DeviceCandidates.hpp"

#include "DeviceFamily.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <algorithm>

namespace vextro {

namespace {
uint8_t bestInterfaceRank(const DiscoveryDevice& device) {
  uint8_t best = 200;
  if (!device.interfaces.empty()) {
    best = 255;
    for (const auto& name : device.interfaces) {
      // The best interface counts for the device: "1GbE" and "USB" together give 2.
      best = std::min(best, interfaceRank(name));
    }
  }
  return best;
}
} // namespace

uint8_t interfaceRank(const std::string& name) {
  if (name == "PCIe") {
    return 1;
  }
  if (name == "USB") {
    return 2;
  }
  if (name == "1GbE") {
    return 3;
  }
  return name.empty() ? 200 : 255;
}

uint8_t addressRank(const std::string& address) {
  if (address == "127.0.0.1") {
    return 1;
  }
  return address.empty() ? 200 : 255;
}

// A device with a connected server comes first, then one with a connection. Addresses are compared
// only between connected devices and interfaces only between unconnected ones, which keeps this a
// valid ordering for sorting.
bool candidateBefore(const DiscoveryDevice& a, const DiscoveryDevice& b) {
  const bool aServer = !a.connectedServerUid.empty();
  const bool bServer = !b.connectedServerUid.empty();
  if (aServer != bServer) {
    return aServer;
  }
  const bool aConnected = !a.connected.empty();
  const bool bConnected = !b.connected.empty();
  if (aConnected != bConnected) {
    return aConnected;
  }
  if (aConnected) {
    return addressRank(a.address) < addressRank(b.address);
  }
  return bestInterfaceRank(a) < bestInterfaceRank(b);
}

const DiscoveryServer* connectedServer(const DiscoveryDevice& device, const std::vector<DiscoveryServer>& servers) {
  if (device.connectedServerUid.empty()) {
    return nullptr;
  }
  for (const auto& server : servers) {
    if (server.uid == device.connectedServerUid) {
      return &server;
    }
  }
  // The device names a server that is not in the list; callers treat this like no connection.
  return nullptr;
}

void fillFromDiscovery(DeviceRequestInfo& info, const DiscoveryDevice& device,
                       const std::vector<DiscoveryServer>& servers, const DiscoveryServer* reachedThrough) {
  // Drops SERIAL but keeps PORT, so a port the user typed still wins over the server's.
  info.flags = DeviceRequestInfo::FAMILY | DeviceRequestInfo::ADDRESS | DeviceRequestInfo::DISCOVERY |
               (info.flags & DeviceRequestInfo::PORT);
  info.address = device.address;
  info.deviceType = device.type;
  info.deviceFamily = deviceFamilyFromString(device.type);
  info.interfaces = device.interfaces;
  info.connected = device.connected;
  info.available = device.available;
  info.owner = device.owner;
  info.status = device.status;
  info.options.clear();
  // Trimming and the empty check avoid blank entries, as splitting an empty string yields one
  // empty element. "\na\nb\n" becomes "a" and "b".
  const std::string options = boost::trim_copy_if(device.options, boost::is_any_of("\n"));
  if (!options.empty()) {
    boost::split(info.options, options, boost::is_any_of("\n"));
  }
  for (const auto& server : servers) {
    if (!server.uid.empty() && server.uid == device.connectedServerUid) {
      info.serverVersion = server.serverVersion;
      info.minClientRev = server.minClientRev;
    }
  }
  info.firmwareRev = device.firmwareRev;
  info.minServerRev = device.minServRev;
  // Zero means not known, and makes getServerPort and getAPILevel fall back to the family's
  // defaults.
  info.serverPort = reachedThrough ? reachedThrough->port : 0;
  info.apiLevel = reachedThrough ? reachedThrough->apiVersion : 0;
}

} // namespace vextro
