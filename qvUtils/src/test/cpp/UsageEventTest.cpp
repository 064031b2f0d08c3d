/*
 * Compares the JSON text of usage events character by character, including indentation and the
 * final newline. Most checks go through usageCountName, which turns a numeric feature id into a
 * name and nests it under device and client; the last one calls usageEventJson directly. Log
 * output is captured as well, since an unknown id must leave an error record and a known one must
 * leave none.
 */
#include "UsageEvent.hpp"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

namespace vextro {
namespace {

// Builds the expected text for device "dev1", client "Python" and action "open", so the tests that
// use it must pass exactly these to usageCountName and vary only the id.
std::string eventFor(const std::string& feature) {
  return "{\n"
         "    \"dev1\": {\n"
         "        \"Python\": {\n"
         "            \"" +
         feature +
         "\": \"open\"\n"
         "        }\n"
         "    }\n"
         "}\n";
}

TEST(UsageEvent, SweeperBeforeAnyDeviceConnection) {
  // Id 11 is the sweeper, the same position it has in the name table of the next test. The last
  // argument 0 comes out as "open".
  EXPECT_EQ(usageCountName("UnknownDevice", "Python", 11, 0), "{\n"
                                                              "    \"UnknownDevice\": {\n"
                                                              "        \"Python\": {\n"
                                                              "            \"SweeperModule\": \"open\"\n"
                                                              "        }\n"
                                                              "    }\n"
                                                              "}\n");
}

TEST(UsageEvent, EveryIdHasItsFeatureName) {
  // The position in this table is the id, so the order matters as much as the names: inserting a
  // name in the middle would shift the ids after it.
  const char* const names[] = {"Config",
                               "Device",
                               "FileManager",
                               "LockIn",
                               "Numeric",
                               "Plotter",
                               "Scope",
                               "DataAcquisitionModule",
                               "SWTriggerModule",
                               "SpectrumModule",
                               "ZoomFFTModule",
                               "SweeperModule",
                               "DeviceSettingsModule",
                               "SaveEngineModule",
                               "AU",
                               "Aux",
                               "InOut",
                               "DIO",
                               "ImpedanceModule",
                               "PIDAdvisorModule",
                               "PLLAdvisorModule",
                               "MOD",
                               "Boxcar",
                               "OutPWA",
                               "AWG",
                               "Counter",
                               "MDS",
                               "Threshold",
                               "LyrOutput",
                               "LyrOndraMod",
                               "LyrPrecompensation",
                               "QAInput",
                               "QAResult",
                               "QASetup",
                               "FunctionGenerator",
                               "QVLabs",
                               "Upgrade",
                               "DeviceConnect",
                               "TarvoPll",
                               "TarvoTa",
                               "TarvoCa"};
  // One capture spans the whole loop, so a log record from any of the ids makes the final check
  // fail.
  testing::LogCapture cap(logging::trace);
  // The bound 41 equals the number of names and has to grow with the table; a larger bound alone
  // would read past its end.
  for (int32_t id = 0; id < 41; ++id) {
    EXPECT_EQ(usageCountName("dev1", "Python", id, 0), eventFor(names[id])) << id;
  }
  EXPECT_TRUE(cap.messages().empty());
}

TEST(UsageEvent, UnknownIdsAreLoggedAndNamedUnknown) {
  // These are the nearest ids outside the valid range 0 to 40, one on each side.
  for (const int32_t id : {41, -1}) {
    // A fresh capture per id keeps the count at one record for each; a shared one would hold two
    // on the second pass.
    testing::LogCapture cap(logging::trace);
    EXPECT_EQ(usageCountName("dev1", "Python", id, 0), eventFor("unknown")) << id;
    ASSERT_EQ(cap.records().size(), 1u);
    EXPECT_EQ(cap.records()[0].message, "Usage count name for given id not implemented.");
    EXPECT_EQ(cap.records()[0].severity, logging::error);
  }
}

TEST(UsageEvent, DotsInPartsAddNestingLevels) {
  // The dot in "a.b" acts as a path separator, so the device part becomes an object "a" holding an
  // object "b", and the rest moves one level deeper.
  EXPECT_EQ(usageEventJson("a.b", "Python", "Scope", "open"), "{\n"
                                                              "    \"a\": {\n"
                                                              "        \"b\": {\n"
                                                              "            \"Python\": {\n"
                                                              "                \"Scope\": \"open\"\n"
                                                              "            }\n"
                                                              "        }\n"
                                                              "    }\n"
                                                              "}\n");
}

} // namespace
} // namespace vextro
