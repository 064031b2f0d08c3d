// The PID advisor's device families: which type selects which column, and
// what an unknown type leaves behind.

#include "CoreModule/PidAdvisor/DeviceParams.hpp"

#include "ExpectThrowsText.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vextro {
namespace testing {
namespace {

using impl::DeviceParams;

// Checks how a type string fills a device record with loop constants and with maps from signal
// index to signal kind. The table test runs many spellings and compares a few values for each, and
// the column test then reads single families in more depth. The last two tests cover the edges: a
// type refused after a valid one, and a record that has been given no type yet. Records are built
// fresh inside each test or loop pass, so no case sees the state of another.
struct PidFamilyCase {
  std::string type;
  double pidRate;
  double demodDelay;
  bool invertPhase;
  size_t inputs;
  size_t outputs;
};

// Letter case does not matter for the tarvo and default names, but pellasli is refused further
// down. A suffix can change the family: tarvopll has 1 input, while tarvoPLLX gets the 11 inputs
// of TarvoX.
TEST(PidDeviceParams, TypeSelectsFamily) {
  const PidFamilyCase cases[] = {
      {"PellasLI", 14062500, 1.2e-6, true, 8, 7},
      {"Pellas", 14062500, 1.2e-6, true, 8, 7},
      {"OndraLI", 2142857.1428571427, 8.5e-7, true, 8, 5},
      {"tarvopll", 1842105.2631578948, 1.533e-6, false, 1, 1},
      {"TARVOPLL", 1842105.2631578948, 1.533e-6, false, 1, 1},
      {"TarvoX", 426000, 4.8e-6, true, 11, 5},
      {"tarvoPLLX", 426000, 4.8e-6, true, 11, 5},
      {"default", 426000, 4.8e-6, true, 11, 5},
      {"DEFAULT", 426000, 4.8e-6, true, 11, 5},
  };
  for (const PidFamilyCase& c : cases) {
    SCOPED_TRACE(c.type);
    DeviceParams device;
    device.setDeviceType(c.type);
    EXPECT_EQ(device.deviceType, c.type);
    EXPECT_EQ(device.pidRate, c.pidRate);
    EXPECT_EQ(device.demodDelay, c.demodDelay);
    EXPECT_EQ(device.invertPhase, c.invertPhase);
    EXPECT_EQ(device.inputSignalTypes.size(), c.inputs);
    EXPECT_EQ(device.outputSignalTypes.size(), c.outputs);
  }
}

TEST(PidDeviceParams, FamilyColumnsAreComplete) {
  DeviceParams ondra;
  ondra.setDeviceType("OndraLI");
  EXPECT_EQ(ondra.filteredInputDelay, 8e-7);
  EXPECT_EQ(ondra.filteredInputBandwidth, 5e6);
  EXPECT_EQ(ondra.filteredOutputDelay, 4e-6);
  EXPECT_EQ(ondra.filteredOutputBandwidth, 120000);
  EXPECT_EQ(ondra.demodInputDelay, 2.5e-7);
  EXPECT_EQ(ondra.directInputDelay, 5.5e-8);
  EXPECT_EQ(ondra.outputDelay, 5e-7);
  EXPECT_EQ(ondra.extraOutputDelay, 3.1e-7);
  EXPECT_EQ(ondra.dLimitBandwidth, 4.28e6);
  EXPECT_EQ(ondra.maxFrequency, 5e6);
  EXPECT_EQ(ondra.inputSignalTypes.at(6), 8);
  // Output indices have gaps: Ondra has 5 outputs, yet index 1 is absent and index 5 exists, so
  // the map size is no bound for an index.
  EXPECT_EQ(ondra.outputSignalTypes.count(1), 0u);
  EXPECT_EQ(ondra.outputSignalTypes.at(5), impl::PID_OUTPUT_FILTERED);

  DeviceParams pll;
  pll.setDeviceType("TarvoPLL");
  EXPECT_EQ(pll.inputSignalTypes.at(3), 0);
  EXPECT_EQ(pll.outputSignalTypes.at(0), impl::PID_OUTPUT_HARMONIC);
  EXPECT_EQ(pll.filteredInputDelay, 4.89e-6);

  DeviceParams tarvo;
  tarvo.setDeviceType("Tarvo");
  EXPECT_EQ(tarvo.inputSignalTypes.at(10), 7);
  EXPECT_EQ(tarvo.outputSignalTypes.at(4), 5);
}

TEST(PidDeviceParams, UnknownTypeEmptiesMapsAndKeepsTheRest) {
  for (const std::string type : {"pellasli", "ondrali", "", "Tarv"}) {
    SCOPED_TRACE(type);
    DeviceParams device;
    // Starting from a valid type makes both effects visible: the maps have entries to lose, and
    // the rate that stays is Ondra's 2142857.14, not the 14062500 of a fresh record.
    device.setDeviceType("OndraLI");
    LogCapture log(logging::error);
    expectThrowsText([&] { device.setDeviceType(type); }, "Unknown device type.");
    EXPECT_EQ(log.count("Device has unknown device type '" + type + "'."), 1u);
    EXPECT_EQ(device.deviceType, type);
    EXPECT_TRUE(device.inputSignalTypes.empty());
    EXPECT_TRUE(device.outputSignalTypes.empty());
    EXPECT_EQ(device.pidRate, 2142857.1428571427);
  }
}

TEST(PidDeviceParams, DefaultsBeforeAnyType) {
  const DeviceParams device;
  EXPECT_EQ(device.pidRate, 14062500);
  EXPECT_EQ(device.outputDelay, 4.6e-7);
  EXPECT_EQ(device.extraOutputDelay, 1e-7);
  EXPECT_TRUE(device.inputSignalTypes.empty());
  EXPECT_TRUE(device.outputSignalTypes.empty());
}

} // namespace
} // namespace testing
} // namespace vextro
