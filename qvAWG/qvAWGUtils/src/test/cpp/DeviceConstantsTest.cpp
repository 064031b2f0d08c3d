/*
 * Pins the device names and the constants of both targets, and checks that numbers outside the
 * enumeration are refused. The expected constants are written out again as literals, so a changed
 * record fails here until the table is changed with it. A new field is covered only once it gets
 * its own row.
 */
#include "DeviceConstants.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vextro;

TEST(DeviceType, FamilyNames) {
  // The last two numbers lie just outside the enumeration on either side; its fixed underlying
  // type makes casting them well defined.
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {0, "Pellas"}, {1, "Sirel"}, {2, "<unknown device>"}, {-1, "<unknown device>"}};
  for (const auto& c : cases) {
    EXPECT_EQ(deviceTypeToString(static_cast<DeviceType>(c.first)), c.second) << c.first;
  }
}

TEST(DeviceConstants, RecordsFieldByField) {
  struct FieldCase {
    const char* field;
    std::function<double(const DeviceConstants&)> get;
    double talumbo;
    double vosket;
  };
// One row per field: the name becomes both the text for failure messages and the member the lambda
// reads. Converting to double lets integers of different widths and a floating-point field share
// one table; the integers here are far below 2^53, so the conversion is exact.
#define QV_FIELD(name, talumbo, vosket)                                                                      \
  {                                                                                                          \
#name, [](const DeviceConstants& c) { return double(c.name); }, talumbo, vosket                          \
  }
  const std::vector<FieldCase> cases = {
      QV_FIELD(deviceType, 0, 1),
      QV_FIELD(bitstreamVersion, 38322, 59846),
      QV_FIELD(waveformMemorySize, 131072, 1048576),
      QV_FIELD(waveformGranularity, 32, 64),
      QV_FIELD(directLoadLimit, 4096, 4096),
      QV_FIELD(registerCount, 16, 16),
      QV_FIELD(userRegisterCount, 1024, 1024),
      QV_FIELD(clockPeriodPs, 4444, 3333),
      QV_FIELD(waitOverheadCycles, 6, 6),
      QV_FIELD(minWaveformLength, 16, 32),
      QV_FIELD(waveformAlignment, 8, 16),
      QV_FIELD(minDigTriggerWaveformLength, 0, 128),
      QV_FIELD(sampleBits, 16, 16),
      QV_FIELD(counterCount, 0, 2),
      QV_FIELD(maxInstructions, 1024, 8192),
      QV_FIELD(maxWaveforms, 16000, 16000),
      QV_FIELD(userRegReadFollowUp, 0.0, 1165.0),
      QV_FIELD(imageMemorySize, 268435456, 2147483648),
  };
#undef QV_FIELD
  const DeviceConstants talumbo = getDeviceConstants(DEVICE_TYPE_TALUMBO);
  const DeviceConstants vosket = getDeviceConstants(DEVICE_TYPE_VOSKET);
  for (const auto& c : cases) {
    // A mismatch does not stop the loop, so one run reports every differing field.
    EXPECT_EQ(c.get(talumbo), c.talumbo) << "Talumbo " << c.field;
    EXPECT_EQ(c.get(vosket), c.vosket) << "Vosket " << c.field;
  }
}

TEST(DeviceConstants, UnsupportedTypesThrow) {
  for (int32_t type : {7, 2, -1}) {
    try {
      // Reaching the next line means nothing was thrown, which is recorded as a failure before the
      // loop goes on to the next number. An exception of an unrelated type is not caught here and
      // fails the whole test.
      getDeviceConstants(static_cast<DeviceType>(type));
      ADD_FAILURE() << type << " gave a record";
    } catch (const QVAWGCompilerException& e) {
      EXPECT_STREQ(e.what(), "Instantiated compiler for unsupported device type");
    }
  }
}
