// The stored records by property name, and as JSON.

#include "CoreDiscovery/CoreDefaultDeviceConnectivity.hpp"

#include "DiscoveryJson.hpp"
#include "ErrorCodes.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/join.hpp>

namespace vextro {

namespace {

// Pairs a property name with a reader for its field. The readers capture nothing, so they convert
// to plain function pointers.
struct IntegerProperty {
  const char* name;
  uint64_t (*value)(const CoreDiscoveryProperty&);
};

struct StringProperty {
  const char* name;
  std::string (*value)(const CoreDiscoveryProperty&);
};

// Names are matched exactly and in lower case, so "ServerPort" is not found. Flags read as 0 or 1,
// since bool widens to uint64_t. A name added here or to stringProperties also needs its own line
// in getJSON, which does not use the tables.
const IntegerProperty integerProperties[] = {
    {"timestamp", [](const CoreDiscoveryProperty& p) -> uint64_t { return p.timestamp; }},
    {"serverport", [](const CoreDiscoveryProperty& p) -> uint64_t { return p.serverPort; }},
    {"apilevel", [](const CoreDiscoveryProperty& p) -> uint64_t { return p.apiLevel; }},
    {"discoverable", [](const CoreDiscoveryProperty& p) -> uint64_t { return p.discoverable; }},
    {"available", [](const CoreDiscoveryProperty& p) -> uint64_t { return p.available; }},
    {"minclientrev", [](const CoreDiscoveryProperty& p) -> uint64_t { return p.minClientRevision; }},
    {"firmwarerev", [](const CoreDiscoveryProperty& p) -> uint64_t { return p.firmwareRevision; }},
    {"minserverrev", [](const CoreDiscoveryProperty& p) -> uint64_t { return p.minServerRevision; }},
};

// List fields are joined with a newline, so a device with USB and 1GbE reads as "USB\n1GbE", and
// an empty list gives an empty string.
const StringProperty stringProperties[] = {
    {"deviceid", [](const CoreDiscoveryProperty& p) { return p.deviceId; }},
    {"devicetype", [](const CoreDiscoveryProperty& p) { return p.deviceType; }},
    {"serveraddress", [](const CoreDiscoveryProperty& p) { return p.serverAddress; }},
    {"interfaces", [](const CoreDiscoveryProperty& p) { return boost::join(p.interfaces, "\n"); }},
    {"connected", [](const CoreDiscoveryProperty& p) { return p.connected; }},
    {"owner", [](const CoreDiscoveryProperty& p) { return p.owner; }},
    {"status", [](const CoreDiscoveryProperty& p) { return p.status; }},
    {"options", [](const CoreDiscoveryProperty& p) { return boost::join(p.options, "\n"); }},
    {"serverversion", [](const CoreDiscoveryProperty& p) { return p.serverVersion; }},
};

// The JSON helper takes text, so numbers are passed on in decimal form.
void addNumber(ptree& tree, const std::string& key, uint64_t value) {
  addJsonText(tree, key, std::to_string(value));
}

} // namespace

void CoreDefaultDeviceConnectivity::getPropInteger(const std::string& deviceId, const std::string& name,
                                                   int64_t& value) const {
  // Throws when the device was never found, before the property name is looked at.
  const CoreDiscoveryProperty& found = record(deviceId);
  for (const auto& property : integerProperties) {
    if (name == property.name) {
      // The tables work with uint64_t, while callers receive a signed value.
      value = static_cast<int64_t>(property.value(found));
      return;
    }
  }
  // Also reached when the name belongs to a string property, such as "connected", because the two
  // tables are searched separately. The caller's value is left unchanged.
  QV_THROW(QVAPIException("Property '" + name + "' of type Integer not found.",
                          ApiStatusCode::CommandFailedInternally));
}

void CoreDefaultDeviceConnectivity::getPropString(const std::string& deviceId, const std::string& name,
                                                  std::string& value) const {
  // The reference is used only during this call, and the reader returns a string of its own, so
  // the caller holds nothing that points into the record.
  const CoreDiscoveryProperty& found = record(deviceId);
  for (const auto& property : stringProperties) {
    if (name == property.name) {
      value = property.value(found);
      return;
    }
  }
  // Integer properties are not converted: asking for "serverport" as a string ends here, even
  // though the record has a port.
  QV_THROW(QVAPIException("Property '" + name + "' of type String not found.",
                          ApiStatusCode::CommandFailedInternally));
}

// Writes the same names as the two property tables, but as a single document in a fixed order. An
// unknown device throws before text is touched.
void CoreDefaultDeviceConnectivity::getJSON(const std::string& deviceId, std::string& text) const {
  const CoreDiscoveryProperty& p = record(deviceId);
  ptree tree;
  addNumber(tree, "timestamp", p.timestamp);
  addJsonText(tree, "deviceid", p.deviceId);
  addJsonText(tree, "devicetype", p.deviceType);
  addJsonText(tree, "serveraddress", p.serverAddress);
  addNumber(tree, "serverport", p.serverPort);
  addNumber(tree, "apilevel", p.apiLevel);
  addJsonText(tree, "serverversion", p.serverVersion);
  addNumber(tree, "minclientrev", p.minClientRevision);
  // Written as a word, whereas getPropInteger reports the same flag as 0 or 1.
  addJsonText(tree, "discoverable", p.discoverable ? "true" : "false");
  // Lists are handed over as lists here, not joined with newlines as getPropString does.
  addJsonTextList(tree, "interfaces", p.interfaces);
  addJsonText(tree, "connected", p.connected);
  addJsonText(tree, "available", p.available ? "true" : "false");
  addJsonText(tree, "owner", p.owner);
  addJsonText(tree, "status", p.status);
  addJsonTextList(tree, "options", p.options);
  addNumber(tree, "firmwarerev", p.firmwareRevision);
  addNumber(tree, "minserverrev", p.minServerRevision);
  text = jsonText(tree, true);
}

} // namespace vextro
