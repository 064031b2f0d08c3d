/*
 * Derives the server address, port, API level and interfaces for a request. Values that were typed
 * or discovered come first, and defaults chosen by device family fill the gaps. A serverPort or
 * apiLevel of zero counts as not given.
 */
#include "CoreDiscovery/DeviceRequestInfo.hpp"

#include "DeviceFamily.hpp"

namespace vextro {

namespace {
/// The family, when the info has one.
uint32_t familyOf(const DeviceRequestInfo& info) {
  return (info.flags & DeviceRequestInfo::FAMILY) ? info.deviceFamily : DEVICE_FAMILY_NONE;
}
} // namespace

std::string getServerAddress(const DeviceRequestInfo& info) {
  if (info.flags & DeviceRequestInfo::ADDRESS) {
    return info.address;
  }
  // An ONDRA device is reached under its own host name; the other families fall back to a server
  // on this machine.
  if (familyOf(info) == DEVICE_FAMILY_ONDRA) {
    return "ondra-dev" + std::to_string(info.serial);
  }
  return "127.0.0.1";
}

uint16_t getServerPort(const DeviceRequestInfo& info) {
  if (info.flags & DeviceRequestInfo::PORT) {
    return info.port;
  }
  if (info.serverPort != 0) {
    return info.serverPort;
  }
  return familyOf(info) == DEVICE_FAMILY_TARVO ? 8005 : 8004;
}

uint32_t getAPILevel(const DeviceRequestInfo& info) {
  if (info.apiLevel != 0) {
    return info.apiLevel;
  }
  return familyOf(info) == DEVICE_FAMILY_TARVO ? 1 : 6;
}

std::vector<std::string> getInterfaces(const DeviceRequestInfo& info) {
  // The discovered list is returned even when empty, without a family default.
  if (info.flags & DeviceRequestInfo::DISCOVERY) {
    return info.interfaces;
  }
  switch (familyOf(info)) {
  case DEVICE_FAMILY_TARVO:
    return {"USB"};
  case DEVICE_FAMILY_ONDRA:
    return {"PCIe"};
  case DEVICE_FAMILY_PELLAS:
  case DEVICE_FAMILY_SIREL:
  case DEVICE_FAMILY_GRENDA:
  case DEVICE_FAMILY_MARLO:
    return {"USB", "1GbE"};
  default:
    return {};
  }
}

} // namespace vextro
