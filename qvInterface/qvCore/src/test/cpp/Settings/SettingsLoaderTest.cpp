// The rules a load goes by: which nodes the disable filter switches off and
// the key under "nodes" of a listed path.

#include "Settings/SettingsLoader.hpp"

#include <boost/regex.hpp>

#include <gtest/gtest.h>

namespace vextro {
namespace {

struct DisableFilterCase {
  std::string deviceType;
  std::set<std::string> options;
  std::string path;
  bool disabled;
};

TEST(SettingsLoader, DisableFilterFollowsTypeAndOptions) {
  const std::vector<DisableFilterCase> cases{
      {"VLA50", {}, "/DEV1/SIGOUTS/0/AUTORANGE", true},
      {"VLA50", {}, "/dev1/extrefs/1/enable", true},
      {"VLA50", {}, "/DEV1/SIGOUTS/0/ON", false},
      {"VLA50", {}, "/DEV1/PIDS/0/ENABLE", false},
      {"VLA50", {"PID"}, "/DEV1/PIDS/0/ENABLE", true},
      {"VLA50", {"PID"}, "/DEV1/PLLS/1/AUTOBW", true},
      {"TarvoX", {"PID"}, "/DEV1/PLLS/1/AUTOBW", false},
      {"tarvoX", {"PID"}, "/DEV1/PIDS/0/ENABLE", true},
      {"TarvoX", {"PLL"}, "/DEV1/PLLS/0/AUTOCOEFF", true},
      {"VLA50", {"PLL"}, "/DEV1/PLLS/0/ENABLE", false},
      {"VLA50", {"IA"}, "/DEV1/IMPS/0/ENABLE", true},
      {"VLA50", {"BOX"}, "/DEV1/INPUTPWAS/0/INPUTINTERLOCK", true},
      {"VLA50", {"PID2"}, "/DEV1/PIDS/0/ENABLE", false},
  };
  for (const auto& c : cases) {
    const boost::regex filter(disableFilterExpression(c.deviceType, c.options), boost::regex::perl | boost::regex::icase);
    EXPECT_EQ(boost::regex_match(c.path, filter), c.disabled) << c.deviceType << " " << c.path;
  }
}

TEST(SettingsLoader, KeysMatchTheWriter) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/DEV1234/DEMODS/0/RATE", "demods.ch0.rate"},
      {"/dev1234/sigouts/12/on", "sigouts.ch12.on"},
      // A first component with a digit gets its "ch" as the writer gives it.
      {"/DEV1234/0/X", "ch0.x"},
      {"/DEV1234/AWGS/0/USERREGS/3abc", "awgs.ch0.userregs.ch3abc"},
  };
  for (const auto& [path, key] : cases) {
    EXPECT_EQ(settingsNodeKey(path, "dev1234"), key) << path;
  }
}

} // namespace
} // namespace vextro
