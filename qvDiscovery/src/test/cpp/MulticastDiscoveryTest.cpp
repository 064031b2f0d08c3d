/*
 * Runs real discoveries against DiscoveryResponder sockets on loopback, with the system's address
 * list replaced by FakeAddresses so that the machine's own interfaces play no part. A test loads
 * the responder with answers first, then calls discover() or identify(), and afterwards compares
 * the recorded payloads, the server and device lists, or the captured log. The responder and the
 * fake are declared before the discovery that uses them and so outlive it. Several tests run one
 * discovery object more than once, to show which runs replace its lists and which leave them
 * alone.
 */
#include "MulticastDiscovery.hpp"

#include "DiscoveryProtocol.hpp"
#include "DiscoveryResponder.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/host_name.hpp>
#include <boost/regex.hpp>

#include <utility>

using namespace vextro;
using vextro::testing::LogCapture;
using vextro::testing::DiscoveryResponder;
using vextro::testing::dataServer;
using vextro::testing::discoveredDevice;
using vextro::testing::discoveryAnswer;

namespace {

constexpr int64_t TIMEOUT_MS = 1000;

/// The given addresses as the local address list, filtered by kind like the
/// system's list; records how it was asked.
struct FakeAddresses {
  explicit FakeAddresses(std::vector<LocalAddressEntry> entries) : entries(std::move(entries)) {}

  // The returned function holds a pointer to this object, so the object must neither move nor die
  // before the discovery. It reads entries at each call, which lets a test edit them between two
  // runs.
  LocalAddressSource source() {
    return [this](int32_t kindMask, int32_t options) {
      // Recorded before filtering, so a query that selects nothing still counts.
      calls.emplace_back(kindMask, options);
      std::vector<LocalAddressEntry> selected;
      for (const auto& entry : entries) {
        // A loopback entry needs both its kind bit and the loopback option; other entries need
        // only their kind bit.
        if ((entry.kind & kindMask) &&
            (entry.kind != LOCAL_ADDRESS_LOOPBACK || (options & LOCAL_ADDRESS_OPTION_LOOPBACK))) {
          selected.push_back(entry);
        }
      }
      return selected;
    };
  }

  std::vector<LocalAddressEntry> entries;
  std::vector<std::pair<int32_t, int32_t>> calls;
};

const LocalAddressEntry LOOPBACK{LOCAL_ADDRESS_LOOPBACK, "127.0.0.1"};

std::vector<std::string> uidsAndAddresses(const std::vector<DiscoveryServer>& servers) {
  std::vector<std::string> out;
  for (const auto& server : servers) {
    // A server without addresses becomes "uid@" instead of indexing an empty vector.
    out.push_back(server.uid + "@" + (server.addresses.empty() ? "" : server.addresses[0]));
  }
  return out;
}

} // namespace

TEST(MulticastDiscovery, SendsTheRequestAndKeepsTheServersThatAnswer) {
  DiscoveryResponder responder;
  // The port as a JSON number in one server and as a string in the other.
  responder.answerWith({R"({"request":"qv-discovery-answer","version":"3","id":"$id$","servers":[)"
                        R"({"uid":"n","type":"dataserver","addresses":["10.9.9.9"],"port":8004},)"
                        R"({"uid":"s","type":"dataserver","addresses":"","port":"8004"}]})"});
  FakeAddresses addresses({LOOPBACK});
  MulticastDiscovery discovery(15, {responder.port()}, 1, addresses.source());
  discovery.discover(DISCOVERY_FLAG_SERVERS, {}, {}, TIMEOUT_MS);

  // A single pair is expected: one run asks for the addresses once, with the mask from the
  // constructor and loopback added.
  EXPECT_EQ(addresses.calls, (std::vector<std::pair<int32_t, int32_t>>{
                                 {15, LOCAL_ADDRESS_OPTION_DEFAULT | LOCAL_ADDRESS_OPTION_LOOPBACK}}));
  // Stops the test before requests()[0] could index an empty list.
  ASSERT_TRUE(responder.waitForRequests(1));
  const std::string payload = responder.requests()[0].payload;
  const std::string head = R"({"request":"qv-discovery-request","version":"3","id":")" + boost::asio::ip::host_name() + "-";
  // Without wanted servers the field is expected as an empty string, not as an empty array.
  const std::string tail = R"(","servers":""})" "\n";
  // The 36 is the length of a UUID in text form. This has to be an ASSERT, because substr() below
  // throws when the payload is shorter than its start position.
  ASSERT_EQ(payload.size(), head.size() + 36 + tail.size()) << payload;
  EXPECT_EQ(payload.substr(0, head.size()), head);
  EXPECT_EQ(payload.substr(head.size() + 36), tail);
  EXPECT_TRUE(boost::regex_match(payload.substr(head.size(), 36),
                                 boost::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << payload;

  ASSERT_EQ(discovery.servers().size(), 2u);
  EXPECT_EQ(uidsAndAddresses(discovery.servers()), (std::vector<std::string>{"n@127.0.0.1", "s@127.0.0.1"}));
  EXPECT_EQ(discovery.servers()[0].port, 8004);
  EXPECT_EQ(discovery.servers()[1].port, 8004);
  EXPECT_TRUE(discovery.devices().empty());
}

TEST(MulticastDiscovery, DeviceListsTravelWithTheDeviceFlag) {
  DiscoveryResponder responder;
  responder.answerWith({discoveryAnswer("$id$", {}, {discoveredDevice("dev2000")})});
  FakeAddresses addresses({LOOPBACK});
  MulticastDiscovery discovery(15, {responder.port()}, 1, addresses.source());
  // Neither the empty serial nor the server name "ignored" may reach the payload when only the
  // device flag is set.
  discovery.discover(DISCOVERY_FLAG_DEVICES, {"DEV2000", ""}, {"ignored"}, TIMEOUT_MS);
  ASSERT_TRUE(responder.waitForRequests(1));
  const std::string payload = responder.requests()[0].payload;
  // Compares up to the end of the payload, so nothing may follow the list. If the field is
  // missing, find() gives npos and substr() throws, which fails the test.
  EXPECT_EQ(payload.substr(payload.find(R"(","devices")")), R"(","devices":["DEV2000"]})" "\n");
  ASSERT_EQ(discovery.devices().size(), 1u);
  // Asked for as "DEV2000" and answered as "dev2000": the record is kept, with the spelling of the
  // answer.
  EXPECT_EQ(discovery.devices()[0].serial, "dev2000");
  // discoveredDevice() sets no address, so this one has to come from the sender of the answer.
  EXPECT_EQ(discovery.devices()[0].address, "127.0.0.1");
  EXPECT_TRUE(discovery.servers().empty());
}

TEST(MulticastDiscovery, LoopbackRecordsComeFirstLaterOnesAhead) {
  DiscoveryResponder first, second;
  first.answerWith({discoveryAnswer("$id$", {dataServer("first to $sender$", "", {})})});
  second.answerWith({discoveryAnswer("$id$", {dataServer("second to $sender$", "", {})})});
  FakeAddresses addresses({LOOPBACK, {LOCAL_ADDRESS_LOOPBACK, "127.0.1.1"}});
  MulticastDiscovery discovery(15, {first.port(), second.port()}, 1, addresses.source());
  discovery.discover(DISCOVERY_FLAG_SERVERS, {}, {}, TIMEOUT_MS);
  // Interfaces 127.0.0.1/first, 127.0.0.1/second, 127.0.1.1/first,
  // 127.0.1.1/second, each put in front of the ones before.
  EXPECT_EQ(uidsAndAddresses(discovery.servers()),
            (std::vector<std::string>{"second to 127.0.1.1@127.0.0.1", "first to 127.0.1.1@127.0.0.1",
                                      "second to 127.0.0.1@127.0.0.1", "first to 127.0.0.1@127.0.0.1"}));
}

TEST(MulticastDiscovery, ANewRunReplacesTheLists) {
  DiscoveryResponder responder;
  responder.answerWith({discoveryAnswer("$id$", {dataServer("srv", "", {})})});
  FakeAddresses addresses({LOOPBACK});
  MulticastDiscovery discovery(15, {responder.port()}, 1, addresses.source());
  discovery.discover(DISCOVERY_FLAG_SERVERS, {}, {}, TIMEOUT_MS);
  discovery.discover(DISCOVERY_FLAG_SERVERS, {}, {}, TIMEOUT_MS);
  ASSERT_TRUE(responder.waitForRequests(2));
  // The same server answered both runs; appending instead of replacing would give 2.
  EXPECT_EQ(discovery.servers().size(), 1u);
  EXPECT_NE(responder.requests()[0].payload, responder.requests()[1].payload) << "a new id per run";

  // A fresh object, so its lists start empty and a run without ports must add nothing.
  MulticastDiscovery noPorts(15, {}, 1, addresses.source());
  noPorts.discover(DISCOVERY_FLAG_SERVERS, {}, {}, TIMEOUT_MS);
  EXPECT_TRUE(noPorts.servers().empty());
}

TEST(MulticastDiscovery, WithoutLocalAddressesItKeepsTheLists) {
  DiscoveryResponder responder;
  responder.answerWith({discoveryAnswer("$id$", {dataServer("srv", "", {})})});
  FakeAddresses addresses({LOOPBACK});
  MulticastDiscovery discovery(15, {responder.port()}, 1, addresses.source());
  discovery.discover(DISCOVERY_FLAG_SERVERS, {}, {}, TIMEOUT_MS);
  ASSERT_EQ(discovery.servers().size(), 1u);

  // Created after the first run, so that the exact comparison below sees only the messages of the
  // second.
  LogCapture log(logging::debug);
  addresses.entries.clear();
  discovery.discover(DISCOVERY_FLAG_SERVERS, {}, {}, TIMEOUT_MS);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"No local adresses to discover on"});
  EXPECT_EQ(discovery.servers().size(), 1u);
}

TEST(MulticastDiscovery, AnAddressThatDoesNotParseEndsTheRunAndKeepsTheLists) {
  DiscoveryResponder responder;
  responder.answerWith({discoveryAnswer("$id$", {dataServer("srv", "", {})})});
  FakeAddresses addresses({LOOPBACK});
  MulticastDiscovery discovery(15, {responder.port()}, 1, addresses.source());
  discovery.discover(DISCOVERY_FLAG_SERVERS, {}, {}, TIMEOUT_MS);
  // Placed behind the valid loopback entry, so the run fails on an address that is not its first.
  addresses.entries.push_back({LOCAL_ADDRESS_INTERFACE, "not-an-address"});
  EXPECT_THROW(discovery.discover(DISCOVERY_FLAG_SERVERS, {}, {}, TIMEOUT_MS), boost::system::system_error);
  EXPECT_EQ(discovery.servers().size(), 1u);

  // Nothing of the failed run is left behind to disturb the next.
  addresses.entries.pop_back();
  discovery.discover(DISCOVERY_FLAG_SERVERS, {}, {}, TIMEOUT_MS);
  EXPECT_EQ(discovery.servers().size(), 1u);
}

TEST(MulticastDiscovery, AnAddressThatCannotBeBoundIsSkipped) {
  DiscoveryResponder responder;
  responder.answerWith({discoveryAnswer("$id$", {dataServer("srv", "", {})})});
  // A documentation address, configured nowhere: its bind fails before any send.
  FakeAddresses addresses({LOOPBACK, {LOCAL_ADDRESS_INTERFACE, "192.0.2.1"}});
  LogCapture log(logging::debug);
  MulticastDiscovery discovery(15, {responder.port()}, 1, addresses.source());
  discovery.discover(DISCOVERY_FLAG_SERVERS, {}, {}, TIMEOUT_MS);
  // There is one port, so the bad address is expected to be reported once.
  EXPECT_EQ(log.count("Discovery interface 192.0.2.1 not connected"), 1u);
  // The run goes on with the remaining address instead of ending, unlike with an address that does
  // not parse.
  EXPECT_EQ(uidsAndAddresses(discovery.servers()), std::vector<std::string>{"srv@127.0.0.1"});
}

TEST(MulticastDiscovery, RequestIdsAreHostNameAndVersion4Uuid) {
  FakeAddresses addresses({});
  MulticastDiscovery discovery(15, {}, 1, addresses.source());
  const std::string host = boost::asio::ip::host_name();
  const std::string a = discovery.makeRequestId();
  const std::string b = discovery.makeRequestId();
  for (const auto& id : {a, b}) {
    ASSERT_EQ(id.substr(0, host.size() + 1), host + "-");
    const std::string uuid = id.substr(host.size() + 1);
    ASSERT_EQ(uuid.size(), 36u);
    // Index 14 is the first digit of the third group (8 + 1 + 4 + 1), which holds the version.
    // Index 19 is the first of the fourth group (14 + 4 + 1), whose top bits hold the variant.
    EXPECT_EQ(uuid[14], '4');
    EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;
    EXPECT_TRUE(boost::regex_match(uuid, boost::regex("[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}"))) << uuid;
  }
  EXPECT_NE(a, b);
}

TEST(MulticastDiscovery, IdentifyNeverUsesLoopback) {
  LogCapture log(logging::debug);
  FakeAddresses addresses({LOOPBACK});
  MulticastDiscovery discovery(15, {8019, 8017}, 1, addresses.source());
  discovery.identify("dev2000");
  // The mask is 14 although the constructor got 15, and the loopback option is not added.
  EXPECT_EQ(addresses.calls, (std::vector<std::pair<int32_t, int32_t>>{{14, LOCAL_ADDRESS_OPTION_DEFAULT}}));
  // Unlike discover(), identify() says nothing when it has no address to send from.
  EXPECT_TRUE(log.messages().empty());
}
