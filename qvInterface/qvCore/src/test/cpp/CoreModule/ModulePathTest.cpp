// Parameter-path normalisation, parameter patterns, device paths and serials,
// tolerant formats and chunk names.

#include "CoreModule/ChunkNameGenerator.hpp"
#include "CoreModule/ModulePath.hpp"

#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include <set>

namespace vextro {
namespace testing {
namespace {

// Pins down the text rules that turn paths, patterns, serial lists and message formats into the
// forms the module code works with. The path, pattern and serial list rules are tables of inputs
// and expected results, and a failing row prints its input. Only the chunk name tests depend on
// the order of calls: a generator remembers the last timestamp and a running count, so each of
// them starts with a fresh one.
TEST(NormalizeModulePath, StripsOnlyALeadingModuleName) {
  const struct {
    const char* path;
    const char* key;
  } cases[] = {
      {"sweep/save/save", "/save/save"},
      {"/sweep/save/save", "/save/save"},
      {"save/save", "/save/save"},
      {"/save/save", "/save/save"},
      {"/dev1/demods/0/sample", "/dev1/demods/0/sample"},
      {"xsweep/a", "/xsweep/a"},
      {"a/sweep/b", "/a/sweep/b"},
      {"Sweep/a", "/Sweep/a"},
      {"sweep", "/sweep"},
      {"sweep/", "/"},
      {"", "/"},
  };
  // The module name goes only as a whole first segment with a slash after it. "xsweep/a" and
  // "Sweep/a" therefore keep theirs, and "sweep" alone counts as a parameter name and becomes
  // "/sweep".
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeModulePath("sweep", c.path), c.key) << c.path;
  }
}

TEST(WildcardToRegex, MatchesWholePathsIgnoringCase) {
  const struct {
    const char* pattern;
    uint32_t flags;
    const char* path;
    bool matches;
  } cases[] = {
      {"/*/x", 0, "/a/x", true},
      {"/*/x", 0, "/a/b/x", false},
      {"/*/x", 0, "/A/X", true},
      {"/*/x", wildcardRecursive, "/a/x", true},
      {"/*/x", wildcardRecursive, "/a/x/y", true},
      {"/*/x", wildcardRecursive, "/a/xz", false},
      {"/save/*", 0, "/save/directory", true},
      {"/save/*", 0, "/save/a/b", false},
      {"/save/*", 0, "/save/", false},
      {"/save/*", wildcardRecursive, "/save/a/b", true},
      {"/save/*", wildcardRecursive, "/saveonread", false},
      {"/save/", wildcardRecursive, "/save/a", true},
      {"", wildcardRecursive, "/anything/at/all", true},
      {"", 0, "", true},
      {"*", 0, "/save", false},
      {"/*", 0, "/historylength", true},
      // Only "*" is special: the rest of a pattern stands for itself.
      {"/a.b", 0, "/a.b", true},
      {"/a.b", 0, "/axb", false},
      {"/a(b", 0, "/a(b", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(boost::regex_match(c.path, wildcardToRegex(c.pattern, c.flags)), c.matches)
        << c.pattern << " flags " << c.flags << " " << c.path;
  }
}

TEST(DevicePaths, AbsolutePathsAndPrefixes) {
  EXPECT_EQ(toAbsoluteDevicePath("Demods/0/Sample", "DEV12"), "/dev12/demods/0/sample");
  // A path with a leading slash keeps the device it names; the given serial is put only before a
  // relative path.
  EXPECT_EQ(toAbsoluteDevicePath("/DEV3/Demods/0", "dev12"), "/dev3/demods/0");
  EXPECT_EQ(toAbsoluteDevicePath("", "dev12"), "");
  EXPECT_EQ(stripDevicePrefix("/DEV3/demods/0"), "demods/0");
  // The prefix counts as a device only with digits after "dev" and a further slash, so this path
  // and a bare "/dev3" come back unchanged.
  EXPECT_EQ(stripDevicePrefix("/devices/x"), "/devices/x");
  EXPECT_EQ(stripDevicePrefix("/dev3"), "/dev3");
  EXPECT_EQ(stripDevicePrefix("x/dev3/a"), "x/dev3/a");
}

TEST(DeviceSerials, ListsOfSerials) {
  const struct {
    const char* list;
    bool valid;
  } cases[] = {
      {"dev1", true},
      {" dev1 , DEV22 ", true},
      {"dev1,,dev2", true},
      {"\tdev1\n", true},
      {"dev1;dev2", false},
      {"dev", false},
      {"dev1x", false},
      {"xdev1", false},
      {"dev1,", false},
      {"", false},
      {" ", false},
  };
  // Blanks around a serial and an empty item between two commas pass, but a trailing comma or a
  // list without a serial does not.
  for (const auto& c : cases) {
    EXPECT_EQ(isValidDeviceList(c.list), c.valid) << "'" << c.list << "'";
  }
  EXPECT_TRUE(isDeviceSerial("DEV8"));
  EXPECT_FALSE(isDeviceSerial(" dev8"));
  // An empty vector is valid although the empty text above is not.
  EXPECT_TRUE(isValidDeviceSerials({}));
  EXPECT_FALSE(isValidDeviceSerials({"dev1", "ev2"}));
}

TEST(TolerantFormat, AcceptsMissingAndSurplusArgumentsButNotBadDirectives) {
  // A plain boost::format would throw for the unused first two arguments and, in the next line,
  // for the missing second one.
  EXPECT_EQ((makeTolerantFormat("limit %3$.1f Hz") % "/rate" % 500.0 % 200.0).str(), "limit 200.0 Hz");
  EXPECT_EQ((makeTolerantFormat("%1% and %2%") % "a").str(), "a and ");
  EXPECT_THROW(makeTolerantFormat("bad %"), boost::io::bad_format_string);
}

TEST(ChunkNameGenerator, SameTimestampRepeatsTheName) {
  ChunkNameGenerator generator;
  // Timestamp 0 gives no name and uses up no number, so the next name still starts at 000.
  EXPECT_EQ(generator.generate(0), "");
  const std::string first = generator.generate(10);
  EXPECT_TRUE(boost::regex_match(first, boost::regex("000 [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{4}"))) << first;
  EXPECT_EQ(generator.generate(10), first);
  EXPECT_EQ(generator.generate(11).substr(0, 4), "001 ");
  EXPECT_EQ(generator.generate(11).substr(0, 4), "001 ");
}

TEST(ChunkNameGenerator, TheCountWrapsAfter999) {
  ChunkNameGenerator generator;
  std::set<std::string> numbers;
  // Starts at 1 because 0 yields an empty name. The 1000 timestamps use up 000 to 999, and 1001
  // begins again at 000.
  for (uint64_t ts = 1; ts <= 1000; ++ts) {
    numbers.insert(generator.generate(ts).substr(0, 3));
  }
  EXPECT_EQ(numbers.size(), 1000u);
  EXPECT_EQ(*numbers.rbegin(), "999");
  EXPECT_EQ(generator.generate(1001).substr(0, 3), "000");
}

} // namespace
} // namespace testing
} // namespace vextro
