// Discovery over a non-loopback address, in the private network of
// testing/private-network.sh: requests and identify messages go to the
// multicast group there, and the fixed ports are free.

#include "DiscoveryProtocol.hpp"
#include "DiscoveryResponder.hpp"
#include "MulticastDiscovery.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/algorithm/string/predicate.hpp>

#include <memory>

using namespace vextro;
using vextro::testing::DiscoveryResponder;
using vextro::testing::PRIVATE_NETWORK_ADDRESS;
using vextro::testing::ReceivedRequest;
using vextro::testing::dataServer;
using vextro::testing::discoveryAnswer;

namespace {

// The tests bind the fixed ports 8019 and 8017 and count datagrams exactly, so they need a network
// without other traffic. A skip in SetUp() also keeps the test body from running.
class PrivateNetwork : public ::testing::Test {
protected:
  void SetUp() override {
    if (!vextro::testing::inPrivateNetwork()) {
      GTEST_SKIP() << "runs only inside testing/private-network.sh";
    }
  }

  /// A responder on every address at `port` that also takes the group.
  static std::unique_ptr<DiscoveryResponder> groupResponder(uint16_t port) {
    auto responder = std::make_unique<DiscoveryResponder>("0.0.0.0", port, PRIVATE_NETWORK_ADDRESS);
    responder->answerWith({discoveryAnswer("$id$", {dataServer(std::to_string(port), "", {})})});
    return responder;
  }

  // The result points into `requests`, so callers keep the vector in a variable while they use it.
  // It is null if that sender has no entry.
  static const ReceivedRequest* from(const std::vector<ReceivedRequest>& requests, const std::string& sender) {
    for (const auto& request : requests) {
      if (request.sender == sender) {
        return &request;
      }
    }
    return nullptr;
  }
};

std::vector<std::string> uidsAndAddresses(const std::vector<DiscoveryServer>& servers) {
  std::vector<std::string> out;
  for (const auto& server : servers) {
    // at() throws for a server without addresses, which fails the test.
    out.push_back(server.uid + "@" + server.addresses.at(0));
  }
  return out;
}

} // namespace

TEST_F(PrivateNetwork, OtherAddressesAskTheGroupLoopbackAsksItself) {
  // Both responders must be bound before the run, since a UDP datagram to a port without a
  // listener is lost.
  auto first = groupResponder(8019);
  auto second = groupResponder(8017);
  MulticastDiscovery discovery(15, {8019, 8017}, 1);
  discovery.discover(DISCOVERY_FLAG_SERVERS, {}, {}, 1000);

  for (auto* responder : {first.get(), second.get()}) {
    // Each port gets one request from loopback and one from the private address.
    ASSERT_TRUE(responder->waitForRequests(2));
    const auto requests = responder->requests();
    EXPECT_EQ(requests.size(), 2u);
    const auto* loopback = from(requests, "127.0.0.1");
    const auto* other = from(requests, PRIVATE_NETWORK_ADDRESS);
    ASSERT_TRUE(loopback && other);
    EXPECT_EQ(loopback->destination, DISCOVERY_LOOPBACK_DESTINATION);
    EXPECT_EQ(other->destination, DISCOVERY_MULTICAST_GROUP);
    EXPECT_EQ(other->ttl, 1) << "no hop limit set: the system's default";
  }
  // Loopback records go in front, the others behind; within each, replies
  // keep the order they arrived in, which the two responders do not fix.
  const auto found = uidsAndAddresses(discovery.servers());
  // Two local addresses times two ports, with one server in each answer.
  ASSERT_EQ(found.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(found.begin(), found.begin() + 2),
              ::testing::UnorderedElementsAre("8017@127.0.0.1", "8019@127.0.0.1"));
  EXPECT_THAT(std::vector<std::string>(found.begin() + 2, found.end()),
              ::testing::UnorderedElementsAre("8017@10.254.0.1", "8019@10.254.0.1"));
}

TEST_F(PrivateNetwork, HopLimitAboveOneSetsTheMulticastTtl) {
  // Only the low byte of the limit is expected to count: 0x105 is 261, and its low byte is 5.
  for (const auto& c : std::vector<std::pair<uint64_t, int>>{{5, 5}, {0x105, 5}, {64, 64}}) {
    // Destroyed at the end of each round, which frees port 8019 for the next and starts its
    // request list empty.
    auto responder = groupResponder(8019);
    MulticastDiscovery discovery(15, {8019}, c.first);
    discovery.discover(DISCOVERY_FLAG_SERVERS, {}, {}, 300);
    ASSERT_TRUE(responder->waitForRequests(2));
    const std::vector<ReceivedRequest> requests = responder->requests();
    const auto* other = from(requests, PRIVATE_NETWORK_ADDRESS);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->ttl, c.second) << c.first;
  }
}

TEST_F(PrivateNetwork, IdentifyGoesToTheGroupFromOtherAddressesOnly) {
  for (const std::string serial : {"dev2000", ""}) {
    auto first = groupResponder(8019);
    auto second = groupResponder(8017);
    MulticastDiscovery discovery(15, {8019, 8017}, 1);
    discovery.identify(serial);
    // A serial is sent as a list of one, ["dev2000"], but an empty serial as the plain string "".
    const std::string devices = serial.empty() ? R"("")" : R"([")" + serial + R"("])";
    for (auto* responder : {first.get(), second.get()}) {
      ASSERT_TRUE(responder->waitForRequests(1));
      const auto requests = responder->requests();
      // One datagram per port, because the private address is the only one besides loopback.
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].sender, PRIVATE_NETWORK_ADDRESS);
      EXPECT_EQ(requests[0].destination, DISCOVERY_MULTICAST_GROUP);
      EXPECT_TRUE(boost::starts_with(requests[0].payload, R"({"request":"qv-discovery-identify","version":"3","id":")"));
      EXPECT_TRUE(boost::ends_with(requests[0].payload, R"(","devices":)" + devices + "}\n")) << requests[0].payload;
    }
    // The responders do answer, but identify() must not turn the answers into records.
    EXPECT_TRUE(discovery.servers().empty());
  }
}
