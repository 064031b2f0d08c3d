/*
 * Checks that getDeviceTypeFromString maps target names to device types without regard to case,
 * and rejects other text with an exception that quotes it.
 */
#include "Compiler/AWGCompilerConfig.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vextro;

TEST(AWGCompilerConfig, TargetNamesInAnyCase) {
  const std::vector<std::pair<std::string, DeviceType>> cases = {
      {"talumbo", DEVICE_TYPE_TALUMBO}, {"TALUMBO", DEVICE_TYPE_TALUMBO}, {"tAlUmBo", DEVICE_TYPE_TALUMBO},
      {"vosket", DEVICE_TYPE_VOSKET},   {"Vosket", DEVICE_TYPE_VOSKET},   {"VOSKET", DEVICE_TYPE_VOSKET},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AWGCompilerConfig::getDeviceTypeFromString(c.first), c.second) << c.first;
  }
}

TEST(AWGCompilerConfig, UnknownTargetNamesThrowQuotingTheText) {
  // The whole text has to match: a prefix, an extra character or a space at either end is enough
  // to be refused.
  for (const std::string name : {"vosket1", "voske", "", " vosket", "Talumbo ", "Pellas"}) {
    try {
      AWGCompilerConfig::getDeviceTypeFromString(name);
      ADD_FAILURE() << "'" << name << "' accepted";
    } catch (const QVAWGCompilerException& e) {
      EXPECT_EQ(e.what(), "unknown target device '" + name + "'");
    }
  }
}
