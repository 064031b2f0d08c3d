// A session that the transport ended: the connection reports that it is
// not connected, and later calls raise the transport's failure again.

#include "QVException.hpp"
#include "SimulatorConnection.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

struct Ending {
  const char* name;
  std::function<void(SimulatorProcess&)> end;
};

TEST(ConnectionEnd, AnEndedSessionIsNotConnected) {
  // A block whose length field is below the 12-byte header: a framing error.
  const std::vector<uint8_t> badBlock = bytesOf(uint16_t(MSG_DATA)) + bytesOf(uint16_t(0)) + bytesOf(uint32_t(4)) +
                                        bytesOf(uint16_t(0)) + bytesOf(uint16_t(0));
  const std::vector<Ending> endings = {
      {"peer closed", [](SimulatorProcess& s) { s.closeSession("fin"); }},
      {"reset", [](SimulatorProcess& s) { s.closeSession("rst"); }},
      {"framing error", [&](SimulatorProcess& s) { s.rawSend(badBlock); }},
  };
  for (const auto& ending : endings) {
    SimulatorConnection c;
    ending.end(c.simulator);
    std::string first;
    for (int i = 0; i < 200 && first.empty(); ++i) {
      first = thrownMessage([&] { c.connection.poll(c.event.get(), 10); });
      if (first == "no exception") {
        first.clear();
      }
    }
    ASSERT_FALSE(first.empty()) << ending.name;
    EXPECT_FALSE(c.connection.isConnected()) << ending.name;
    double value = 0;
    EXPECT_EQ(thrownMessage([&] { c.connection.getDoubleData("/dev8/oscs/0/freq", value); }), first) << ending.name;
    EXPECT_EQ(thrownMessage([&] { c.connection.poll(c.event.get(), 0); }), first) << ending.name;
    EXPECT_FALSE(c.connection.isConnected()) << ending.name;
    // A new connect replaces the ended session.
    c.connection.connect("127.0.0.1", c.simulator.port(), QV_API_LEVEL6);
    EXPECT_TRUE(c.connection.isConnected()) << ending.name;
    c.connection.getDoubleData("/dev8/oscs/0/freq", value);
    EXPECT_EQ(value, 100e3) << ending.name;
  }
}

TEST(ConnectionEnd, AConnectedSessionThatHasNotFailedStaysConnected) {
  SimulatorConnection c;
  c.connection.poll(c.event.get(), 20);
  EXPECT_TRUE(c.connection.isConnected());
  c.connection.closeSession();
  EXPECT_FALSE(c.connection.isConnected());
}

} // namespace
} // namespace testing
} // namespace vextro
