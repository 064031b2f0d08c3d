// What modules ask a device through their connection: channel numbers and
// the device family.

#include "CoreModule/ModuleDevice.hpp"
#include "LogCapture.hpp"
#include "SimulatorProcess.hpp"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

namespace vextro {
namespace testing {
namespace {

// Runs the device queries over a real connection to a simulator, whose nodes each test adds or
// changes before asking again. The answers must follow the node tree as it is at the time of the
// call.
class ModuleDeviceTest : public ::testing::Test {
protected:
  void SetUp() override { connection.connect(); }

  SimulatorProcess sim;
  // Declared after sim because its initializer needs the port of the running simulator.
  CoreConnection connection{"127.0.0.1", sim.port(), QV_API_LEVEL6};
};

TEST_F(ModuleDeviceTest, ChannelNumbersOfADevice) {
  EXPECT_EQ(listDemodChannels(connection, "dev8"), (std::vector<uint64_t>{0, 1, 2, 3}));
  EXPECT_TRUE(listBoxcarChannels(connection, "dev8").empty());
  sim.addNode("/dev8/boxcars/0/enable", "integer", 0);
  sim.addNode("/dev8/boxcars/1/enable", "integer", 0);
  EXPECT_EQ(listBoxcarChannels(connection, "dev8"), (std::vector<uint64_t>{0, 1}));
  // One channel name that is not a number makes the whole listing throw, although channels 0 and 1
  // are still there.
  sim.addNode("/dev8/boxcars/x/enable", "integer", 0);
  EXPECT_THROW(listBoxcarChannels(connection, "dev8"), boost::bad_lexical_cast);
}

TEST_F(ModuleDeviceTest, TheFamilyFollowsTheDeviceType) {
  sim.setNode("/dev8/features/devtype", "DEFAULT");
  EXPECT_EQ(getDeviceFamily(connection, "dev8"), DEVICE_FAMILY_TARVO);
  sim.setNode("/dev8/features/devtype", "PellasLI");
  // The device name is given in upper case here and still finds the nodes under /dev8.
  EXPECT_EQ(getDeviceFamily(connection, "DEV8"), DEVICE_FAMILY_PELLAS);
  LogCapture log(logging::warning);
  sim.setNode("/dev8/features/devtype", "");
  EXPECT_EQ(getDeviceFamily(connection, "dev8"), DEVICE_FAMILY_NONE);
  EXPECT_FALSE(log.messages().empty());
}

} // namespace
} // namespace testing
} // namespace vextro
