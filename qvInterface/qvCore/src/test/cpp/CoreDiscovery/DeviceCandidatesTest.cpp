/*
 * Covers the rules that choose between several discovered entries for one device and turn the
 * chosen one into connection settings. Ranks of interfaces and addresses feed the comparison
 * candidateBefore, connectedServer looks up the server a device names, and fillFromDiscovery
 * copies device and server values into the request info. The getters tested last then derive
 * address, port, API level and interfaces from that info, falling back to family defaults where
 * neither the user nor a server gave a value.
 */
#include "CoreDiscovery/DeviceCandidates.hpp"

#include "DeviceFamily.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

using namespace vextro;
using vextro::testing::LogCapture;
using Info = DeviceRequestInfo;

namespace {

// The serial is the same for all devices made here, so two candidates differ in nothing but the
// four arguments.
DiscoveryDevice device(const std::string& uid, const std::string& connected, const std::string& address,
                       std::vector<std::string> interfaces) {
  DiscoveryDevice d;
  d.serial = "dev2000";
  d.connectedServerUid = uid;
  d.connected = connected;
  d.address = address;
  d.interfaces = std::move(interfaces);
  return d;
}

} // namespace

TEST(DeviceCandidates, Ranks) {
  const std::vector<std::pair<std::string, int>> interfaces = {
      {"PCIe", 1}, {"USB", 2}, {"1GbE", 3}, {"", 200}, {"usb", 255}, {"10GbE", 255}};
  for (const auto& c : interfaces) {
    EXPECT_EQ(interfaceRank(c.first), c.second) << c.first;
  }
  const std::vector<std::pair<std::string, int>> addresses = {
      {"127.0.0.1", 1}, {"", 200}, {"127.0.1.1", 255}, {"10.0.0.1", 255}};
  for (const auto& c : addresses) {
    EXPECT_EQ(addressRank(c.first), c.second) << c.first;
  }
}

TEST(DeviceCandidates, PreferenceOrder) {
  struct Case {
    const char* name;
    DiscoveryDevice better;
    DiscoveryDevice worse;
  };
  // In several pairs the worse device is better in a criterion that comes later. In the first one
  // it has the local address, a connection and PCIe, and still loses to a device with a server
  // uid.
  const std::vector<Case> cases = {
      {"connected to a known server first", device("uid", "", "10.0.0.1", {}), device("", "1GbE", "127.0.0.1", {"PCIe"})},
      {"a connection interface next", device("", "USB", "10.0.0.1", {}), device("", "", "127.0.0.1", {"PCIe"})},
      {"both connected: the local one", device("", "USB", "127.0.0.1", {}), device("", "1GbE", "10.0.0.1", {})},
      {"both connected: an empty address before another", device("u", "USB", "", {}), device("u", "USB", "10.0.0.2", {})},
      {"PCIe before USB", device("", "", "10.0.0.1", {"USB", "PCIe"}), device("", "", "127.0.0.1", {"USB"})},
      {"USB before 1GbE", device("", "", "", {"USB"}), device("", "", "", {"1GbE"})},
      {"no interface before an unknown one", device("", "", "", {}), device("", "", "", {"10GbE"})},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(candidateBefore(c.better, c.worse)) << c.name;
    // The reverse must be false as well, as a sort needs a strict order.
    EXPECT_FALSE(candidateBefore(c.worse, c.better)) << c.name;
  }
  // Neither device is connected, so the best interface of each counts. USB gives 2 on both sides,
  // and the different addresses do not break the tie.
  const auto a = device("", "", "10.0.0.1", {"USB"});
  const auto b = device("", "", "127.0.0.1", {"USB", "1GbE"});
  EXPECT_FALSE(candidateBefore(a, b));
  EXPECT_FALSE(candidateBefore(b, a));
  // Both addresses rank 255, which makes these two equal although PCIe would rank before USB.
  const auto c = device("", "1GbE", "10.0.0.1", {"PCIe"});
  const auto d = device("", "USB", "10.0.0.2", {"USB"});
  EXPECT_FALSE(candidateBefore(c, d)) << "connected ones compare by address only";
  EXPECT_FALSE(candidateBefore(d, c));
}

// The result points into the vector passed in, so it is valid only as long as that vector is
// neither destroyed nor reallocated.
TEST(DeviceCandidates, ConnectedServerIsTheFirstWithTheUid) {
  std::vector<DiscoveryServer> servers(3);
  servers[0].uid = "a";
  servers[1].uid = "b";
  servers[2].uid = "b";
  EXPECT_EQ(connectedServer(device("b", "", "", {}), servers), &servers[1]);
  EXPECT_EQ(connectedServer(device("B", "", "", {}), servers), nullptr) << "uids compare exactly";
  EXPECT_EQ(connectedServer(device("", "", "", {}), servers), nullptr);
  // Even a server that has an empty uid itself must not match, or unconnected devices would be
  // assigned to it.
  servers[0].uid = "";
  EXPECT_EQ(connectedServer(device("", "", "", {}), servers), nullptr) << "an empty uid names no server";
}

TEST(DeviceCandidates, FillTakesTheDiscoveredDevice) {
  // The options begin and end with a newline; neither adds an empty entry, while the empty line
  // between PID and IA is kept.
  DiscoveryDevice d("dev3000", "OndraFX", "PCIe", true, "me", "busy", 3, "\nPID\n\nIA\n", 680, 210, 9);
  d.address = "10.0.0.5";
  d.connected = "PCIe";
  d.connectedServerUid = "srv";
  // Two servers share the uid "srv" with different versions, to show which one the version is
  // taken from. It is the last, whereas connectedServer returns the first.
  std::vector<DiscoveryServer> servers(3);
  servers[0].uid = "srv";
  servers[0].serverVersion = "first";
  servers[1].uid = "other";
  servers[1].serverVersion = "other";
  servers[2].uid = "srv";
  servers[2].serverVersion = "last";
  servers[2].minClientRev = 77;
  servers[2].port = 8104;
  servers[2].apiVersion = 5;

  Info info;
  info.flags = Info::FAMILY | Info::SERIAL | Info::PORT;
  info.serial = 3000;
  info.port = 8010;
  // An old value that has to be overwritten.
  info.serverVersion = "stale";
  // The last argument is the server through which the device is reached; it supplies the port 8104
  // and API level 5.
  fillFromDiscovery(info, d, servers, &servers[2]);
  // SERIAL is cleared while ADDRESS and DISCOVERY are added, so later steps treat the device as
  // found and no longer derive an address from its number.
  EXPECT_EQ(info.flags, Info::FAMILY | Info::ADDRESS | Info::DISCOVERY | Info::PORT) << "a typed port stays";
  // The typed port and the reported one are held in separate fields, 8010 here and 8104 in
  // serverPort, so neither overwrites the other.
  EXPECT_EQ(info.port, 8010);
  EXPECT_EQ(info.address, "10.0.0.5");
  EXPECT_EQ(info.deviceType, "OndraFX");
  EXPECT_EQ(info.deviceFamily, DEVICE_FAMILY_ONDRA);
  EXPECT_EQ(info.interfaces, std::vector<std::string>{"PCIe"});
  EXPECT_EQ(info.connected, "PCIe");
  EXPECT_TRUE(info.available);
  EXPECT_EQ(info.owner, "me");
  EXPECT_EQ(info.status, "busy");
  EXPECT_EQ(info.options, (std::vector<std::string>{"PID", "", "IA"}));
  EXPECT_EQ(info.serverVersion, "last") << "the last server with the uid";
  EXPECT_EQ(info.minClientRev, 77u);
  EXPECT_EQ(info.firmwareRev, 680u);
  EXPECT_EQ(info.minServerRev, 210u);
  EXPECT_EQ(info.serverPort, 8104);
  EXPECT_EQ(info.apiLevel, 5u);

  // Without a typed port, an unknown type and no reaching server.
  LogCapture log(logging::error);
  d.type = "Mystery";
  d.options = "";
  Info plain;
  plain.flags = Info::FAMILY | Info::SERIAL;
  fillFromDiscovery(plain, d, servers, nullptr);
  EXPECT_EQ(plain.flags, Info::FAMILY | Info::ADDRESS | Info::DISCOVERY);
  // The family follows from the type alone. The serial is still dev3000, in the Ondra range, but
  // it is not used as a substitute.
  EXPECT_EQ(plain.deviceFamily, DEVICE_FAMILY_NONE);
  EXPECT_EQ(log.count("Unknown device type 'Mystery'."), 1u);
  EXPECT_TRUE(plain.options.empty()) << "no options, not one empty option";
  // With no reaching server both values stay 0, which the default rules read as not reported.
  EXPECT_EQ(plain.serverPort, 0);
  EXPECT_EQ(plain.apiLevel, 0u);
}

TEST(DeviceCandidates, DefaultRules) {
  struct Case {
    const char* name;
    Info info;
    std::string address;
    uint16_t port;
    uint32_t apiLevel;
    std::vector<std::string> interfaces;
  };
  const auto info = [](uint64_t flags, uint32_t family, uint32_t serial, std::string address, uint16_t port) {
    Info i;
    i.flags = flags;
    i.deviceFamily = family;
    i.serial = serial;
    i.address = std::move(address);
    i.port = port;
    return i;
  };
  const uint64_t FS = Info::FAMILY | Info::SERIAL;
  // Tarvo is chosen because its defaults, port 8005 and API level 1, differ from the reported 8104
  // and 5, so the source of each result is visible.
  Info discovered = info(Info::FAMILY | Info::ADDRESS | Info::DISCOVERY, DEVICE_FAMILY_TARVO, 0, "10.0.0.9", 0);
  discovered.interfaces = {"1GbE"};
  discovered.serverPort = 8104;
  discovered.apiLevel = 5;
  // The zeros bring the family defaults back for port and level. The interfaces stay empty,
  // though, without Tarvo's USB: what a discovery reports is not filled up.
  Info unreported = discovered;
  unreported.serverPort = 0;
  unreported.apiLevel = 0;
  unreported.interfaces = {};
  // A typed port comes first, then the server's, then the family's. Ondra devices are reached
  // under a host name built from the serial, "ondra-dev3000", while the other families default to
  // 127.0.0.1. A family whose flag is not set is ignored, so that case gets the same results as no
  // family.
  const std::vector<Case> cases = {
      {"Pellas", info(FS, DEVICE_FAMILY_PELLAS, 2345, "", 0), "127.0.0.1", 8004, 6, {"USB", "1GbE"}},
      {"Tarvo", info(FS, DEVICE_FAMILY_TARVO, 1000, "", 0), "127.0.0.1", 8005, 1, {"USB"}},
      {"Ondra", info(FS, DEVICE_FAMILY_ONDRA, 3000, "", 0), "ondra-dev3000", 8004, 6, {"PCIe"}},
      {"Sirel", info(FS, DEVICE_FAMILY_SIREL, 8000, "", 0), "127.0.0.1", 8004, 6, {"USB", "1GbE"}},
      {"Grenda", info(FS, DEVICE_FAMILY_GRENDA, 10000, "", 0), "127.0.0.1", 8004, 6, {"USB", "1GbE"}},
      {"Marlo", info(FS, DEVICE_FAMILY_MARLO, 1, "", 0), "127.0.0.1", 8004, 6, {"USB", "1GbE"}},
      {"no family", info(Info::SERIAL, DEVICE_FAMILY_NONE, 20000, "", 0), "127.0.0.1", 8004, 6, {}},
      {"family without its flag", info(Info::SERIAL, DEVICE_FAMILY_ONDRA, 3000, "", 0), "127.0.0.1", 8004, 6, {}},
      {"typed port", info(FS | Info::PORT, DEVICE_FAMILY_TARVO, 1000, "", 8010), "127.0.0.1", 8010, 1, {"USB"}},
      {"typed Ondra host", info(FS | Info::ADDRESS, DEVICE_FAMILY_ONDRA, 3000, "ondra-dev3000.local", 0),
       "ondra-dev3000.local", 8004, 6, {"PCIe"}},
      {"address", info(Info::ADDRESS | Info::PORT, DEVICE_FAMILY_NONE, 0, "192.168.1.10", 8004), "192.168.1.10",
       8004, 6, {}},
      {"discovered with server port", discovered, "10.0.0.9", 8104, 5, {"1GbE"}},
      {"discovered without", unreported, "10.0.0.9", 8005, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(getServerAddress(c.info), c.address);
    EXPECT_EQ(getServerPort(c.info), c.port);
    EXPECT_EQ(getAPILevel(c.info), c.apiLevel);
    EXPECT_EQ(getInterfaces(c.info), c.interfaces);
  }
}
