#pragma once
// Choosing among the answers that list a device: the preference order of
// the data-server addresses through which it can be reached, and the fill
// of a DeviceRequestInfo from the chosen one.

#include "CoreDiscovery/DeviceRequestInfo.hpp"
#include "DiscoveryRecords.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vextro {

/// Lower is preferred: "PCIe" 1, "USB" 2, "1GbE" 3, "" 200, others 255.
uint8_t interfaceRank(const std::string& name);
/// Lower is preferred: "127.0.0.1" 1, "" 200, others 255.
uint8_t addressRank(const std::string& address);

/// True when `a` is preferred to `b`: a device connected to a known server
/// first, then one with a connection interface (the local address first),
/// else the one with the better interface (none counts 200).
bool candidateBefore(const DiscoveryDevice& a, const DiscoveryDevice& b);

/// The first server of the list whose uid is the device's connected-server
/// uid; null when the device names none or no server has it.
const DiscoveryServer* connectedServer(const DiscoveryDevice& device, const std::vector<DiscoveryServer>& servers);

/// Overwrites `info` with the discovered `device`: its address, type and
/// family, interfaces, state and options (split at line feeds), revisions,
/// the version of the server it is connected to, and the port and API level
/// of `reachedThrough`, the server whose address `device` carries (null:
/// none). A port typed with the address stays.
void fillFromDiscovery(DeviceRequestInfo& info, const DiscoveryDevice& device,
                       const std::vector<DiscoveryServer>& servers, const DiscoveryServer* reachedThrough);

} // namespace vextro
