/*
 * Builds device records, keeps their interface lists free of duplicates, logs the loss of a
 * connected server, and tells server kinds apart by their type text.
 */
#include "DiscoveryRecords.hpp"

#include "Logger.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <locale>

namespace vextro {

// Line feeds are trimmed only at the two ends of options; one between two entries stays as their
// separator.
DiscoveryDevice::DiscoveryDevice(const std::string& serial, const std::string& type,
                                 const std::string& interface, bool available, const std::string& owner,
                                 const std::string& status, uint32_t statusFlags, const std::string& options,
                                 uint32_t firmwareRev, uint32_t minServRev, uint64_t lastRefresh)
    : serial(serial), type(type), available(available), owner(owner), status(status),
      statusFlags(statusFlags), options(boost::trim_copy_if(options, boost::is_any_of("\n"))),
      firmwareRev(firmwareRev), minServRev(minServRev), lastRefresh(lastRefresh) {
  addInterface(interface);
}

void DiscoveryDevice::addInterface(const std::string& name) {
  // The comparison is exact, so "USB" and "usb" would be two entries. The list keeps the order in
  // which names were first added.
  if (!name.empty() && std::find(interfaces.begin(), interfaces.end(), name) == interfaces.end()) {
    interfaces.push_back(name);
  }
}

void DiscoveryDevice::setConnectedServerUid(const std::string& uid) {
  if (!connectedServerUid.empty() && uid.empty()) {
    // Logged before the assignment below, while the old UID is still there to print.
    QV_LOG(debug) << "Resetting connected server UID for " << serial << ", was previously "
                  << connectedServerUid;
  }
  connectedServerUid = uid;
}

bool isDataServer(const DiscoveryServer& server) {
  // Case is ignored but the whole text must match: "DataServer" passes, "dataserver2" does not.
  return boost::iequals(server.type, "dataserver", std::locale());
}

bool isWebServer(const DiscoveryServer& server) {
  return boost::iequals(server.type, "webserver", std::locale());
}

} // namespace vextro
