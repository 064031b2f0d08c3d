/*
 * Runs device lookups against discovery responders on the loopback network and compares what the
 * connectivity object stores. A test gives responders their answers, passes their ports to the
 * connectivity through LoopbackNetwork, calls find or findAll, and reads the resulting records
 * back by id as a whole, by property or as JSON. Servers are told apart by the address they answer
 * from and by the ports and API levels they report, so an expected value shows which source a
 * record was built from. Where no discovery takes place or none succeeds, the record has to come
 * from the typed address and the defaults of the device family.
 */
#include "CoreDiscovery/CoreDefaultDeviceConnectivity.hpp"

#include "DiscoveryResponder.hpp"
#include "ErrorCodes.hpp"
#include "LogCapture.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <boost/algorithm/string/predicate.hpp>

using namespace vextro;
using vextro::testing::LogCapture;
using vextro::testing::DiscoveryResponder;
using vextro::testing::dataServer;
using vextro::testing::discoveredDevice;
using vextro::testing::discoveryAnswer;
using vextro::testing::thrownMessage;

namespace {

/// Lookups that send from 127.0.0.1 only, to the given ports; counts the
/// discoveries (each asks for the local addresses once).
struct LoopbackNetwork {
  // The address callback keeps a pointer to this object, so the object must still exist whenever a
  // connectivity made from the result starts a discovery. Tests that call this on a temporary look
  // up typed hosts only, which start none.
  DiscoveryNetwork to(std::vector<uint16_t> ports) {
    DiscoveryNetwork network;
    network.localAddresses = [this](int32_t, int32_t) {
      ++discoveries;
      return addresses;
    };
    // Both lists get the same ports, so find and findAll reach the same responders.
    network.findPorts = ports;
    network.findAllPorts = ports;
    return network;
  }

  // Read at the time of each discovery, not when the network is made, so a test can replace the
  // list to make the discovery go wrong.
  std::vector<LocalAddressEntry> addresses{{LOCAL_ADDRESS_LOOPBACK, "127.0.0.1"}};
  // Grows over the life of the object; a test with several lookups compares the difference across
  // one call.
  int discoveries = 0;
};

// An unknown id makes get throw, so an empty record is never handed back in its place.
CoreDiscoveryProperty recordOf(const CoreDefaultDeviceConnectivity& connectivity, const std::string& id) {
  CoreDiscoveryProperty record;
  connectivity.get(id, record);
  return record;
}

// The result is 0 when the call does not throw, which a comparison with an expected error code
// then reports. Exceptions of other types pass through and fail the test.
int statusOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const QVException& e) {
    return e.getStatusCode();
  }
  return 0;
}

// Works on a copy, so the device passed in stays unconnected. The uid has to equal that of a
// server in the answers for the device to count as connected to it.
DiscoveryDevice connectedTo(DiscoveryDevice device, const std::string& uid, const std::string& interface) {
  device.connectedServerUid = uid;
  device.connected = interface;
  return device;
}

} // namespace

// The responder receives the requests but has no answer set, so each record rests on the parsed
// text and the family rules alone. The values a server would report stay empty or zero.
TEST(CoreDefaultDeviceConnectivity, WithoutAnswerTheRecordComesFromTheTypedAddress) {
  struct Case {
    std::string typed;
    std::string id;
    bool discovers;
    std::string address;
    uint16_t port;
    uint32_t apiLevel;
    std::vector<std::string> interfaces;
  };
  // With "dev0042:8010" the serial is read as the number 42, which gives the id DEV42 without the
  // zeros. Its family is Tarvo with API level 1, and the typed 8010 takes the place of that
  // family's port 8005. The Ondra host with a domain yields the id DEV3000 but keeps the typed
  // spelling as its address.
  const std::vector<Case> cases = {
      {"dev2345", "DEV2345", true, "127.0.0.1", 8004, 6, {"USB", "1GbE"}},
      {"dev1000", "DEV1000", true, "127.0.0.1", 8005, 1, {"USB"}},
      {"ondra-dev3000", "DEV3000", true, "ondra-dev3000", 8004, 6, {"PCIe"}},
      {"dev20000", "DEV20000", true, "127.0.0.1", 8004, 6, {}},
      {"dev0042:8010", "DEV42", true, "127.0.0.1", 8010, 1, {"USB"}},
      {"192.168.1.10:8004", "192.168.1.10", false, "192.168.1.10", 8004, 6, {}},
      {"myhost.example", "MYHOST.EXAMPLE", false, "myhost.example", 8004, 6, {}},
      {"Ondra-Dev3000.local:8004", "DEV3000", false, "Ondra-Dev3000.local", 8004, 6, {"PCIe"}},
  };
  DiscoveryResponder silent;
  LoopbackNetwork network;
  CoreDefaultDeviceConnectivity connectivity(network.to({silent.port()}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const int before = network.discoveries;
    std::string id;
    connectivity.find(c.typed, id);
    EXPECT_EQ(id, c.id);
    // A serial without a domain starts one discovery. A typed host or IP address is taken as it
    // stands, even when a serial can be read from it.
    EXPECT_EQ(network.discoveries - before, c.discovers ? 1 : 0);
    const auto record = recordOf(connectivity, id);
    EXPECT_EQ(record.deviceId, c.id);
    EXPECT_EQ(record.serverAddress, c.address);
    EXPECT_EQ(record.serverPort, c.port);
    EXPECT_EQ(record.apiLevel, c.apiLevel);
    EXPECT_EQ(record.interfaces, c.interfaces);
    EXPECT_FALSE(record.discoverable);
    EXPECT_EQ(record.deviceType, "");
    EXPECT_EQ(record.timestamp, 0u);
  }
  // Five of the eight cases discover, so five requests must arrive.
  ASSERT_TRUE(silent.waitForRequests(5));
  EXPECT_TRUE(boost::ends_with(silent.requests()[0].payload, R"(","servers":""})" "\n"));
}

// Three servers report the same device, and the one that the device names as its connected server
// has to win, whatever interfaces the others offer.
TEST(CoreDefaultDeviceConnectivity, FindTakesTheServerTheDeviceIsConnectedTo) {
  // The servers arrive as srvB, srvA, srvC (later ports first on loopback).
  DiscoveryResponder a, b, c;
  // The serial is in capitals here while the lookup types "dev2000", so serials must match without
  // regard to case.
  auto atB = dataServer("srvB", "", {connectedTo(discoveredDevice("DEV2000"), "srvB", "1GbE")}, 8104, 5);
  atB.serverVersion = "24.02";
  atB.minClientRev = 300;
  c.answerWith({discoveryAnswer("$id$", {atB})});
  c.answerFrom("127.0.1.1");
  // Names itself as the device's server, but the search has stopped at srvB.
  b.answerWith({discoveryAnswer("$id$", {dataServer("srvA", "", {connectedTo(discoveredDevice("dev2000"), "srvA", "USB")})})});
  // PCIe is the best ranked interface, so srvC would win if the interface were compared before the
  // connection.
  a.answerWith({discoveryAnswer("$id$", {dataServer("srvC", "", {discoveredDevice("dev2000", "PellasLI", {"PCIe"})})})});
  LoopbackNetwork network;
  CoreDefaultDeviceConnectivity connectivity(network.to({a.port(), b.port(), c.port()}));

  std::string id;
  connectivity.find("dev2000", id);
  auto record = recordOf(connectivity, id);
  EXPECT_TRUE(record.discoverable);
  // Only srvB answers from this address, so it identifies the chosen server.
  EXPECT_EQ(record.serverAddress, "127.0.1.1");
  EXPECT_EQ(record.serverPort, 8104);
  EXPECT_EQ(record.apiLevel, 5u);
  EXPECT_EQ(record.serverVersion, "24.02");
  EXPECT_EQ(record.minClientRevision, 300u);
  EXPECT_EQ(record.connected, "1GbE");
  EXPECT_EQ(record.deviceType, "PellasLI");
  EXPECT_EQ(record.interfaces, std::vector<std::string>{"1GbE"});

  // A port typed with the serial is kept.
  connectivity.find("DEV2000:8010", id);
  record = recordOf(connectivity, id);
  EXPECT_EQ(record.serverPort, 8010);
  // The typed port replaces the port alone: level 5 is still what srvB reported, where the
  // family's default would be 6.
  EXPECT_EQ(record.apiLevel, 5u);
  EXPECT_TRUE(record.discoverable);
}

// No server is named as connected here, so the interface decides: USB ranks before 1GbE. The
// device's PCIe entry on the web server must not take part.
TEST(CoreDefaultDeviceConnectivity, FindPrefersTheBestInterfaceAndIgnoresOtherServers) {
  DiscoveryResponder a, b, web;
  // Port 0 and API level 0 stand for values not reported, so both are filled in from the family:
  // 8004 and 6 for a Pellas device.
  auto noPort = dataServer("usb", "", {discoveredDevice("dev2000", "PellasLI", {"USB"})}, 0, 0);
  a.answerWith({discoveryAnswer("$id$", {noPort})});
  b.answerWith({discoveryAnswer("$id$", {dataServer("gbe", "", {discoveredDevice("dev2000", "PellasLI", {"1GbE"})})})});
  b.answerFrom("127.0.1.1");
  auto webServer = dataServer("web", "", {discoveredDevice("dev2000", "PellasLI", {"PCIe"})});
  // PCIe would beat USB, so the expected USB record shows that servers of this type are left out
  // before the devices are compared.
  webServer.type = "webserver";
  web.answerWith({discoveryAnswer("$id$", {webServer})});
  web.answerFrom("127.0.2.1");
  LoopbackNetwork network;
  CoreDefaultDeviceConnectivity connectivity(network.to({a.port(), b.port(), web.port()}));
  std::string id;
  connectivity.find("dev2000", id);
  const auto record = recordOf(connectivity, id);
  EXPECT_EQ(record.serverAddress, "127.0.0.1");
  EXPECT_EQ(record.interfaces, std::vector<std::string>{"USB"});
  EXPECT_EQ(record.serverPort, 8004) << "the family's, as the server gave none";
  EXPECT_EQ(record.apiLevel, 6u);
}

// The two lookups treat a failed discovery differently. With find, the error is logged and the
// typed address is used, as there is a name to fall back on; findAll has no such name and lets the
// exception through.
TEST(CoreDefaultDeviceConnectivity, FailedDiscoveryFallsBackToTheTypedAddress) {
  LoopbackNetwork network;
  // Text that cannot be read as an address makes the discovery itself fail, unlike a network where
  // nobody answers.
  network.addresses = {{LOCAL_ADDRESS_INTERFACE, "not-an-address"}};
  CoreDefaultDeviceConnectivity connectivity(network.to({8019}));
  LogCapture log;
  std::string id;
  connectivity.find("dev2345", id);
  EXPECT_EQ(id, "DEV2345");
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_TRUE(boost::starts_with(log.messages()[0],
                                 "Discovery failed. Will fall back to access device by name resolution. "))
      << log.messages()[0];
  const auto record = recordOf(connectivity, id);
  EXPECT_EQ(record.serverAddress, "127.0.0.1");
  EXPECT_FALSE(record.discoverable);

  // The entry put in beforehand shows that the caller's list is unchanged when findAll throws.
  std::vector<std::string> ids{"kept"};
  EXPECT_THROW(connectivity.findAll(ids), boost::system::system_error);
  EXPECT_EQ(ids, std::vector<std::string>{"kept"});
}

// Two servers report dev2 in different spellings, and one entry must result. The list is sorted by
// character code, so capitals come before small letters and DEV10 stands ahead of dev2.
TEST(CoreDefaultDeviceConnectivity, FindAllListsEveryDeviceOnceInNaturalOrder) {
  // The servers arrive as srvB, srvA; srvB's "dev2" comes first.
  DiscoveryResponder a, b;
  auto dev2 = connectedTo(discoveredDevice("dev2", "SirelX"), "srvB", "1GbE");
  // Splits into "PID", "" and "IA": the empty line in the middle counts as an option, while the
  // final newline adds none.
  dev2.options = "PID\n\nIA\n";
  dev2.available = true;
  dev2.firmwareRev = 680;
  dev2.minServRev = 210;
  auto dev10 = discoveredDevice("DEV10", "PellasLI", {"USB", "1GbE"});
  dev10.address = "10.0.0.10";
  // The same device in capitals and without the extra values. If this later entry replaced the
  // first, the id, options and firmware revision expected below would not be met.
  const auto bareDev2 = connectedTo(discoveredDevice("DEV2", "SirelX"), "srvB", "1GbE");
  a.answerWith({discoveryAnswer("$id$", {dataServer("srvA", "", {dev10, bareDev2, discoveredDevice("dev3")}, 8204, 6)})});
  b.answerWith({discoveryAnswer("$id$", {dataServer("srvB", "", {dev2}, 8104, 5)})});
  b.answerFrom("127.0.1.1");
  LoopbackNetwork network;
  CoreDefaultDeviceConnectivity connectivity(network.to({a.port(), b.port()}));

  // Found ids are added to what the list already holds, and the whole list is then sorted, which
  // puts "zzz" at the end.
  std::vector<std::string> ids{"zzz"};
  connectivity.findAll(ids);
  EXPECT_EQ(ids, (std::vector<std::string>{"DEV10", "dev2", "dev3", "zzz"}));

  // Ids compare without regard to case.
  const auto dev2Record = recordOf(connectivity, "DEV2");
  EXPECT_EQ(dev2Record.deviceId, "dev2");
  EXPECT_EQ(dev2Record.serverAddress, "127.0.1.1");
  EXPECT_EQ(dev2Record.serverPort, 8104);
  EXPECT_EQ(dev2Record.apiLevel, 5u);
  EXPECT_EQ(dev2Record.options, (std::vector<std::string>{"PID", "", "IA"}));
  EXPECT_EQ(recordOf(connectivity, "Dev3").deviceId, "dev3");
  // Not connected: the address the device record gives, the family's port.
  const auto dev10Record = recordOf(connectivity, "dev10");
  EXPECT_EQ(dev10Record.serverAddress, "10.0.0.10");
  // The family comes from the reported type, not the number: 10 lies in the Tarvo range with port
  // 8005, but PellasLI leads to 8004. The 8204 of the answering srvA is not used either.
  EXPECT_EQ(dev10Record.serverPort, 8004);
  EXPECT_EQ(dev10Record.interfaces, (std::vector<std::string>{"USB", "1GbE"}));

  // No property below is expected to be -1, so a getter that leaves the variable untouched is
  // noticed at the first one.
  int64_t number = -1;
  std::string text;
  // Flags can be read as integers too, with true as 1.
  const std::vector<std::pair<std::string, int64_t>> integers = {
      {"timestamp", 0},    {"serverport", 8104}, {"apilevel", 5},      {"discoverable", 1},
      {"available", 1},    {"minclientrev", 100}, {"firmwarerev", 680}, {"minserverrev", 210}};
  for (const auto& c : integers) {
    connectivity.getPropInteger("dev2", c.first, number);
    EXPECT_EQ(number, c.second) << c.first;
  }
  // A list is returned as one string with a newline between entries, so the empty option shows as
  // two newlines in a row.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"deviceid", "dev2"},   {"devicetype", "SirelX"}, {"serveraddress", "127.0.1.1"},
      {"interfaces", "1GbE"}, {"connected", "1GbE"},    {"owner", ""},
      {"status", ""},         {"options", "PID\n\nIA"}, {"serverversion", "24.01"}};
  for (const auto& c : texts) {
    connectivity.getPropString("dev2", c.first, text);
    EXPECT_EQ(text, c.second) << c.first;
  }
  connectivity.getPropString("dev10", "interfaces", text);
  EXPECT_EQ(text, "USB\n1GbE");
  // The JSON leaves out empty options: the record holds "PID", "" and "IA", but the array has two
  // elements.
  connectivity.getJSON("DEV2", text);
  EXPECT_NE(text.find("    \"options\": [\n        \"PID\",\n        \"IA\"\n    ],\n"), std::string::npos) << text;
}

// Silence is not an error for findAll: it returns normally with the list still empty, and a later
// get finds no record.
TEST(CoreDefaultDeviceConnectivity, FindAllWithoutAnswerStoresNothing) {
  DiscoveryResponder silent;
  LoopbackNetwork network;
  CoreDefaultDeviceConnectivity connectivity(network.to({silent.port()}));
  std::vector<std::string> ids;
  connectivity.findAll(ids);
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(thrownMessage([&] { recordOf(connectivity, "DEV2000"); }), "Device not found.");
}

// An unknown id and an unknown property are reported with different status codes, so a caller can
// tell them apart.
TEST(CoreDefaultDeviceConnectivity, UnknownIdsAndPropertyNamesAreRefused) {
  CoreDefaultDeviceConnectivity connectivity(LoopbackNetwork().to({}));
  int64_t number = 0;
  std::string text;
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { recordOf(connectivity, "DEV2000"); }, [&] { connectivity.getPropInteger("DEV2000", "apilevel", number); },
           [&] { connectivity.getPropString("DEV2000", "deviceid", text); },
           [&] { connectivity.getJSON("DEV2000", text); }}) {
    EXPECT_EQ(thrownMessage(call), "Device not found.");
    EXPECT_EQ(statusOf(call), ApiStatusCode::DeviceNotFound);
  }
  // Stores a record without a discovery, so that the calls below get past the id check and fail on
  // the property name.
  std::string id;
  connectivity.find("192.168.1.10:8004", id);
  // Names are compared exactly, so "ServerPort" is unknown, and each getter knows the names of its
  // own type only: "serverport" exists as an integer but not as a string.
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { connectivity.getPropInteger(id, "deviceid", number); }, "Property 'deviceid' of type Integer not found."},
      {[&] { connectivity.getPropInteger(id, "ServerPort", number); }, "Property 'ServerPort' of type Integer not found."},
      {[&] { connectivity.getPropString(id, "serverport", text); }, "Property 'serverport' of type String not found."},
      {[&] { connectivity.getPropString(id, "", text); }, "Property '' of type String not found."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thrownMessage(c.first), c.second);
    EXPECT_EQ(statusOf(c.first), ApiStatusCode::CommandFailedInternally);
  }
}

// Numbers and flags are written as quoted strings, and an empty list becomes an empty string
// instead of an empty array. Readers of this text depend on the exact layout and order.
TEST(CoreDefaultDeviceConnectivity, JsonOfARecord) {
  CoreDefaultDeviceConnectivity connectivity(LoopbackNetwork().to({}));
  std::string id, text;
  connectivity.find("192.168.1.10:8004", id);
  connectivity.getJSON(id, text);
  EXPECT_EQ(text, "{\n"
                  "    \"timestamp\": \"0\",\n"
                  "    \"deviceid\": \"192.168.1.10\",\n"
                  "    \"devicetype\": \"\",\n"
                  "    \"serveraddress\": \"192.168.1.10\",\n"
                  "    \"serverport\": \"8004\",\n"
                  "    \"apilevel\": \"6\",\n"
                  "    \"serverversion\": \"\",\n"
                  "    \"minclientrev\": \"0\",\n"
                  "    \"discoverable\": \"false\",\n"
                  "    \"interfaces\": \"\",\n"
                  "    \"connected\": \"\",\n"
                  "    \"available\": \"false\",\n"
                  "    \"owner\": \"\",\n"
                  "    \"status\": \"\",\n"
                  "    \"options\": \"\",\n"
                  "    \"firmwarerev\": \"0\",\n"
                  "    \"minserverrev\": \"0\"\n"
                  "}\n");
  // A list with entries is written as an array. The record is found as "dev3000" because its id
  // comes from the serial in the host name, not from the whole name.
  connectivity.find("ondra-dev3000.local:8004", id);
  connectivity.getJSON("dev3000", text);
  EXPECT_NE(text.find("    \"interfaces\": [\n        \"PCIe\"\n    ],\n"), std::string::npos) << text;
}

// Both spellings give the same id, so the second find overwrites the first record: the port
// becomes 8010 and the address takes the newer spelling.
TEST(CoreDefaultDeviceConnectivity, ALaterFindReplacesTheRecord) {
  CoreDefaultDeviceConnectivity connectivity(LoopbackNetwork().to({}));
  std::string id;
  connectivity.find("myhost:8004", id);
  connectivity.find("MyHost:8010", id);
  EXPECT_EQ(recordOf(connectivity, "myhost").serverPort, 8010);
  EXPECT_EQ(recordOf(connectivity, "myhost").serverAddress, "MyHost");
}
