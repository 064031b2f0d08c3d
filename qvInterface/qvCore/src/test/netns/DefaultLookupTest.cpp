// The device lookup as Python's discovery class makes it (the system's
// addresses, the protocol's ports), in the private network of
// testing/private-network.sh.

#include "CoreDiscovery/CoreDefaultDeviceConnectivity.hpp"

#include "DiscoveryResponder.hpp"

#include <gtest/gtest.h>

#include <boost/algorithm/string/predicate.hpp>

#include <memory>

using namespace vextro;
using vextro::testing::DiscoveryResponder;
using vextro::testing::PRIVATE_NETWORK_ADDRESS;
using vextro::testing::dataServer;
using vextro::testing::discoveredDevice;
using vextro::testing::discoveryAnswer;

namespace {

// Checks which of three responders a default-constructed lookup object reaches. The test starts
// its responders first, looks serials up, then compares the records it gets with the requests the
// responders collected. Outside the private network SetUp skips the test before a responder is
// created.
class DefaultLookup : public ::testing::Test {
protected:
  void SetUp() override {
    if (!vextro::testing::inPrivateNetwork()) {
      GTEST_SKIP() << "runs only inside testing/private-network.sh";
    }
  }

  /// A responder at `port` on every address and in the group, reporting one
  /// data server with `serial`.
  static std::unique_ptr<DiscoveryResponder> serverAt(uint16_t port, const std::string& serial) {
    auto responder = std::make_unique<DiscoveryResponder>("0.0.0.0", port, PRIVATE_NETWORK_ADDRESS);
    // The port goes into the server's name, e.g. "at8019", so the answers of the three responders
    // stay distinct.
    responder->answerWith(
        {discoveryAnswer("$id$", {dataServer("at" + std::to_string(port), "", {discoveredDevice(serial)})})});
    return responder;
  }
};

} // namespace

TEST_F(DefaultLookup, FindAsksTwoPortsFindAllThree) {
  auto first = serverAt(8019, "dev2000");
  auto second = serverAt(8017, "dev2001");
  auto third = serverAt(8018, "dev2002");
  CoreDefaultDeviceConnectivity connectivity;

  std::string id;
  connectivity.find("dev2002", id);
  CoreDiscoveryProperty record;
  connectivity.get(id, record);
  // get fills a record even for a serial that find missed; the discoverable flag tells the two
  // cases apart.
  EXPECT_FALSE(record.discoverable) << "port 8018 is not asked by find";
  connectivity.find("dev2001", id);
  connectivity.get(id, record);
  EXPECT_TRUE(record.discoverable);
  EXPECT_EQ(record.serverAddress, "127.0.0.1") << "loopback answers first";
  for (auto* responder : {first.get(), second.get()}) {
    // Two finds, each sent from loopback and from the other address, make 2 x 2 = 4 requests per
    // port.
    ASSERT_TRUE(responder->waitForRequests(4));
    for (const auto& request : responder->requests()) {
      EXPECT_TRUE(boost::ends_with(request.payload, R"(","servers":""})" "\n")) << request.payload;
    }
  }
  // Has to stand before findAll, which does ask port 8018 and would fill this list.
  EXPECT_TRUE(third->requests().empty());

  std::vector<std::string> ids;
  connectivity.findAll(ids);
  // The comparison depends on order: ids come by serial, not by port, as dev2000 sits at 8019 and
  // dev2001 at 8017.
  EXPECT_EQ(ids, (std::vector<std::string>{"dev2000", "dev2001", "dev2002"}));
  EXPECT_EQ(third->requests().size(), 2u) << "from loopback and the other address";
}
