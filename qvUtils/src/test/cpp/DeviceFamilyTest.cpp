/*
 * Checks that device-type texts map to one family bit and back. The known texts must give their
 * family with nothing logged, unmatched texts must give none with exactly one error record, and
 * each single bit must survive the trip to its name and back.
 */
#include "DeviceFamily.hpp"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

using namespace vextro;

TEST(DeviceFamily, KnownTypesGiveTheirFamilyWithoutLogging) {
  // Capturing from trace level up makes the final emptiness check cover messages of every
  // severity.
  vextro::testing::LogCapture capture(logging::trace);
  const std::pair<std::string, DeviceFamily_enum> cases[] = {
      {"PellasLI", DEVICE_FAMILY_PELLAS}, {"Sirel8", DEVICE_FAMILY_SIREL},   {"Sirel4", DEVICE_FAMILY_SIREL},
      {"Marlo", DEVICE_FAMILY_MARLO},     {"Tarvo", DEVICE_FAMILY_TARVO},    {"TarvoPLL", DEVICE_FAMILY_TARVO},
      {"OndraLI", DEVICE_FAMILY_ONDRA},   {"Grenda2", DEVICE_FAMILY_GRENDA}, {"DEFAULT", DEVICE_FAMILY_TARVO},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deviceFamilyFromString(c.first), c.second) << c.first;
  }
  EXPECT_TRUE(capture.messages().empty());
}

TEST(DeviceFamily, UnknownTypesGiveNoFamilyAndLogOnce) {
  const std::string cases[] = {"DEFAULTx", "Default", "", "pellasLI", " PellasLI"};
  for (const auto& text : cases) {
    // A fresh capture per text keeps the count of 1 from adding up over the loop.
    vextro::testing::LogCapture capture(logging::trace);
    EXPECT_EQ(deviceFamilyFromString(text), DEVICE_FAMILY_NONE) << text;
    ASSERT_EQ(capture.records().size(), 1u) << text;
    EXPECT_EQ(capture.records()[0].severity, logging::error);
    EXPECT_EQ(capture.records()[0].message, "Unknown device type '" + text + "'.");
  }
}

TEST(DeviceFamily, NamesOfSingleFamiliesRoundTrip) {
  for (uint32_t family : {1u, 2u, 4u, 8u, 16u, 32u}) {
    const std::string name = deviceFamilyToString(family);
    EXPECT_FALSE(name.empty()) << family;
    EXPECT_EQ(deviceFamilyFromString(name), family) << name;
  }
  EXPECT_EQ(deviceFamilyToString(DEVICE_FAMILY_PELLAS), "Pellas");
  EXPECT_EQ(deviceFamilyToString(0), "");
  // 3 is two families at once (1 + 2), and 64 is one bit past the last family.
  EXPECT_EQ(deviceFamilyToString(3), "");
  EXPECT_EQ(deviceFamilyToString(64), "");
}
