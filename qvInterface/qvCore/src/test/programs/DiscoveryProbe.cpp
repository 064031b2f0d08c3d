// Runs device lookups for the Python checks of discovery, one object for
// all calls of a run:
//
//   qvDiscoveryProbe < run.json
//
// run.json: {"local": ["127.0.0.1"], "ports": [port, ...], "calls": [...]};
// without "local" and "ports" the lookups use the system's addresses and
// the protocol's ports. Calls: {"op": "find", "dev": text}, {"op":
// "findAll"}, {"op": "get", "dev": id}, {"op": "getJSON", "dev": id},
// {"op": "getPropInteger" | "getPropString", "dev": id, "name": name},
// {"op": "parse", "dev": text}, {"op": "discover", "timeout": ms} (the
// servers of a plain discovery run on "ports"), {"op": "group"}. Prints one
// JSON list with, per call, {"result": ..., "seconds": s} or {"error":
// what(), "status": code, "kind": "QVException" | "bad_lexical_cast"}.

#include "CoreDiscovery/CoreDefaultDeviceConnectivity.hpp"

#include "DiscoveryProtocol.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/lexical_cast.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <iostream>

using nlohmann::ordered_json;
using namespace vextro;

namespace {

// Turns a JSON description of lookups into calls on one connectivity object and their outcomes
// back into JSON. The network settings are built from the run first, then the calls are made in
// list order, so a later get can read what an earlier find left in the shared object. Exceptions
// of the two expected kinds become entries of the result list, which is printed once, after the
// last call.
DiscoveryNetwork networkOf(const ordered_json& run) {
  DiscoveryNetwork network;
  if (run.contains("local")) {
    std::vector<LocalAddressEntry> addresses;
    for (const std::string address : run.at("local")) {
      // Only the prefix "127." decides the kind, so a test can list loopback and interface
      // addresses together.
      addresses.push_back({boost::starts_with(address, "127.") ? LOCAL_ADDRESS_LOOPBACK : LOCAL_ADDRESS_INTERFACE,
                           address});
    }
    // Captures the list by value, because the function outlives this scope inside the returned
    // network. Both arguments are ignored: the caller gets the full list whatever it asks for.
    network.localAddresses = [addresses](int32_t, int32_t) { return addresses; };
  }
  if (run.contains("ports")) {
    network.findPorts = run.at("ports").get<std::vector<uint16_t>>();
    // With "ports" given, find and findAll ask the same ports; without it each keeps its own
    // default list.
    network.findAllPorts = network.findPorts;
  }
  return network;
}

// The ordered JSON type keeps the keys in the order written here, so the printed record has a
// stable layout.
ordered_json recordJson(const CoreDiscoveryProperty& p) {
  return {{"timestamp", p.timestamp},
          {"deviceid", p.deviceId},
          {"devicetype", p.deviceType},
          {"serveraddress", p.serverAddress},
          {"serverport", p.serverPort},
          {"apilevel", p.apiLevel},
          {"serverversion", p.serverVersion},
          {"minclientrev", p.minClientRevision},
          {"discoverable", p.discoverable},
          {"interfaces", p.interfaces},
          {"connected", p.connected},
          {"available", p.available},
          {"owner", p.owner},
          {"status", p.status},
          {"options", p.options},
          {"firmwarerev", p.firmwareRevision},
          {"minserverrev", p.minServerRevision}};
}

ordered_json serversJson(const std::vector<DiscoveryServer>& servers) {
  // Made an array explicitly, so that a discovery without servers prints [] and not null; the
  // device list below does the same.
  ordered_json list = ordered_json::array();
  for (const auto& s : servers) {
    ordered_json devices = ordered_json::array();
    for (const auto& d : s.devices) {
      devices.push_back({{"serial", d.serial}, {"address", d.address}, {"interfaces", d.interfaces}});
    }
    list.push_back({{"uid", s.uid},
                    {"type", s.type},
                    {"addresses", s.addresses},
                    {"port", s.port},
                    {"apiVersion", s.apiVersion},
                    {"devices", devices}});
  }
  return list;
}

// Runs one call and returns its bare result; main adds the timing and turns exceptions into
// entries. A field read with at() is required and throws when absent, while "dev" falls back to an
// empty text.
ordered_json call(CoreDefaultDeviceConnectivity& connectivity, const ordered_json& run, const ordered_json& c) {
  const std::string op = c.at("op");
  const std::string dev = c.value("dev", "");
  if (op == "find") {
    std::string id;
    connectivity.find(dev, id);
    return id;
  }
  if (op == "findAll") {
    std::vector<std::string> ids;
    connectivity.findAll(ids);
    return ids;
  }
  if (op == "get") {
    CoreDiscoveryProperty record;
    connectivity.get(dev, record);
    return recordJson(record);
  }
  if (op == "getJSON") {
    std::string text;
    connectivity.getJSON(dev, text);
    // The record stays a text here, so it is printed as an escaped JSON string and the reader has
    // to parse it a second time.
    return text;
  }
  if (op == "getPropInteger") {
    int64_t value = 0;
    connectivity.getPropInteger(dev, c.at("name"), value);
    return value;
  }
  if (op == "getPropString") {
    std::string value;
    connectivity.getPropString(dev, c.at("name"), value);
    return value;
  }
  if (op == "parse") {
    // A static function: it needs no connectivity object, so no find has to come before it.
    const auto info = CoreDefaultDeviceConnectivity::parseDeviceAddress(dev);
    return {{"flags", info.flags}, {"family", info.deviceFamily}, {"serial", info.serial},
            {"address", info.address}, {"port", info.port}};
  }
  if (op == "discover") {
    // Builds its own network from the run and leaves the shared connectivity object alone, so
    // servers found here do not come from its earlier lookups.
    const DiscoveryNetwork network = networkOf(run);
    MulticastDiscovery discovery(15, network.findAllPorts, 1, network.localAddresses);
    discovery.discover(DISCOVERY_FLAG_SERVERS, {}, {}, c.value("timeout", 2000));
    return serversJson(discovery.servers());
  }
  if (op == "group") {
    return DISCOVERY_MULTICAST_GROUP;
  }
  // Neither handler in main takes this exception, so an unknown op ends the program before the
  // list is printed instead of becoming an error entry.
  throw std::invalid_argument("unknown op " + op);
}

} // namespace

int main() {
  const ordered_json run = ordered_json::parse(std::cin);
  CoreDefaultDeviceConnectivity connectivity(networkOf(run));
  ordered_json results = ordered_json::array();
  for (const auto& c : run.at("calls")) {
    const auto start = std::chrono::steady_clock::now();
    try {
      ordered_json result = call(connectivity, run, c);
      // Taken after the result was converted to JSON, so the seconds include that small step. A
      // call that throws gets no "seconds" at all.
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      results.push_back({{"result", std::move(result)}, {"seconds", took.count()}});
    } catch (const QVException& e) {
      results.push_back({{"error", e.what()}, {"status", e.getStatusCode()}, {"kind", "QVException"}});
    } catch (const boost::bad_lexical_cast& e) {
      // This exception carries no status code; the fixed 0 gives both error forms the same keys,
      // and "kind" tells them apart.
      results.push_back({{"error", e.what()}, {"status", 0}, {"kind", "bad_lexical_cast"}});
    }
  }
  std::cout << results.dump() << std::endl;
  // Failed lookups are results too, so the exit code stays 0 when entries hold errors.
  return 0;
}
