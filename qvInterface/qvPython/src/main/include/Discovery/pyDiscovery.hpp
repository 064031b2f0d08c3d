#pragma once
// The Python class qvDiscovery: finds devices on the local network and
// keeps their discovery records, one record map per object.

#include <boost/python/dict.hpp>
#include <boost/python/list.hpp>

#include "CoreDiscovery/CoreDefaultDeviceConnectivity.hpp"

#include <cstdint>
#include <string>

namespace vextro {

class pyDiscovery {
public:
  /// Ids of every device the data servers that answered report (one 2 s
  /// discovery, interpreter lock held).
  boost::python::list findAll();
  /// The device id of an address (serial or host name); a serial is looked
  /// up by discovery. QVAPIException "Device id couldn't be determined
  /// (neither serial nor hostname detected)." for anything else.
  std::string find(const std::string& address);
  /// The stored record of `deviceId` (any letter case) as a dict.
  /// QVAPIException "Device not found." when none is stored.
  boost::python::dict get(const std::string& deviceId) const;
  /// Sets up the process log once (program name "qvPythonDiscovery"), then
  /// the minimum severity (above 6: 6).
  void setDebugLevel(uint64_t severity);

private:
  CoreDefaultDeviceConnectivity m_connectivity;
};

/// Registers qvDiscovery in the current scope.
void registerDiscoveryClass();

} // namespace vextro
