/*
 * Checks the splitting of a text such as "path.signal.suffix" into its parts and back, and two
 * functions that look into a path: one finds the device name, the other reads the number at a
 * given level. A PathSignalPair is filled by its constructor or by parse, and toString joins the
 * parts again. Errors of the index function are compared by status code and by full message.
 */
#include "PathSignalPair.hpp"

#include "QVException.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace vextro;

namespace {
// joined is listed apart from text because toString need not return the input: the empty part of
// "a..b" is dropped, which gives "a.b".
struct SplitCase {
  std::string text;
  std::string path;
  std::string signal;
  std::string fullSignal;
  std::deque<std::string> suffixes;
  std::string joined;
};

// Returns a fixed text if nothing is thrown, so a missing exception shows up as a plain mismatch
// in the caller; the status code is checked on the way.
std::string thrownMessage(const std::string& path, uint64_t level) {
  try {
    extractIndexFromPathLevel(path, level);
  } catch (const QVAPIException& e) {
    EXPECT_EQ(e.getStatusCode(), 0x8000);
    return e.what();
  }
  return "no exception";
}
} // namespace

TEST(PathSignalPair, SplitsPathSignalAndSuffixes) {
  // "avg", "comp" and "fft" straight after the path are taken as suffixes and leave the signal
  // empty, while "r" or "x" in that place is the signal and what follows it a suffix. The match is
  // case-sensitive, so "AVG" is a signal.
  const SplitCase cases[] = {
      {"/dev1/demods/0/sample.x", "/dev1/demods/0/sample", "x", "x", {}, "/dev1/demods/0/sample.x"},
      {"/dev1/demods/0/sample.r.avg", "/dev1/demods/0/sample", "r", "r.avg", {"avg"},
       "/dev1/demods/0/sample.r.avg"},
      {"/dev1/demods/0/sample.avg", "/dev1/demods/0/sample", "", "avg", {"avg"}, "/dev1/demods/0/sample.avg"},
      {"/dev1/demods/0/sample.x.foo", "/dev1/demods/0/sample", "x", "x.foo", {"foo"},
       "/dev1/demods/0/sample.x.foo"},
      {"/dev1/demods/0/sample.comp.fft.avg", "/dev1/demods/0/sample", "", "comp.fft.avg", {"comp", "fft", "avg"},
       "/dev1/demods/0/sample.comp.fft.avg"},
      {"/dev1/demods/0/sample", "/dev1/demods/0/sample", "", "", {}, "/dev1/demods/0/sample"},
      {"a..b", "a", "", "b", {"b"}, "a.b"},
      {"", "", "", "", {}, ""},
      {"a.AVG", "a", "AVG", "AVG", {}, "a.AVG"},
  };
  for (const auto& c : cases) {
    const PathSignalPair pair(c.text);
    EXPECT_EQ(pair.path, c.path) << c.text;
    EXPECT_EQ(pair.signal, c.signal) << c.text;
    EXPECT_EQ(pair.fullSignal, c.fullSignal) << c.text;
    EXPECT_EQ(pair.suffixes, c.suffixes) << c.text;
    EXPECT_EQ(pair.toString(), c.joined) << c.text;
  }
}

TEST(PathSignalPair, ParsesASignalWithoutPath) {
  PathSignalPair pair;
  pair.parse("r.avg", false);
  EXPECT_EQ(pair.path, "");
  EXPECT_EQ(pair.signal, "r");
  EXPECT_EQ(pair.fullSignal, "r.avg");
  EXPECT_EQ(pair.suffixes, std::deque<std::string>{"avg"});

  pair.path = "/dev1/demods/0/sample";
  // Passing false means the text holds no path, so the one set before must survive, while the
  // signal "r" from the first call must be cleared.
  pair.parse("avg", false);
  EXPECT_EQ(pair.path, "/dev1/demods/0/sample");
  EXPECT_EQ(pair.signal, "");
  EXPECT_EQ(pair.fullSignal, "avg");
  EXPECT_EQ(pair.toString(), "/dev1/demods/0/sample.avg");
}

TEST(PathSignalPair, DeviceOfPath) {
  // A device needs a digit right after "dev", so "devices", "dev" and "devx" are passed over and
  // the search goes on to later parts. The result is in lower case.
  const std::pair<std::string, std::string> cases[] = {
      {"/DEV12/demods/0", "dev12"}, {"/system/devices", ""},  {"/dev", ""},         {"/system/dev3x", "dev3x"},
      {"dev7", "dev7"},             {"//Dev8//x", "dev8"},    {"", ""},             {"/devx/dev2", "dev2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extractDeviceFromPath(c.first), c.second) << c.first;
  }
}

TEST(PathSignalPair, IndexAtLevel) {
  // Levels count from 0 and empty parts do not count: dev1 is level 0, demods level 1 and the
  // index level 2, with single or double slashes.
  EXPECT_EQ(extractIndexFromPathLevel("/dev1/demods/7/sample", 2), 7u);
  EXPECT_EQ(extractIndexFromPathLevel("/dev1/demods/007/sample", 2), 7u);
  EXPECT_EQ(extractIndexFromPathLevel("//dev1//demods//3", 2), 3u);
  EXPECT_EQ(extractIndexFromPathLevel("/a/18446744073709551615", 1), std::numeric_limits<uint64_t>::max());
}

TEST(PathSignalPair, IndexErrorsNameLevelAndPath) {
  const std::string path = "/dev1/demods/7/sample";
  // The path has four parts, levels 0 to 3, so level 4 is the first one missing.
  EXPECT_EQ(thrownMessage(path, 5), "Index not found at level 5 in path /dev1/demods/7/sample");
  EXPECT_EQ(thrownMessage(path, 4), "Index not found at level 4 in path /dev1/demods/7/sample");
  EXPECT_EQ(thrownMessage(path, 1), "Invalid index string at level 1 in path /dev1/demods/7/sample");
  EXPECT_EQ(thrownMessage("/dev1/demods/-1", 2), "Invalid index string at level 2 in path /dev1/demods/-1");
  EXPECT_EQ(thrownMessage("/dev1/demods/+1", 2), "Invalid index string at level 2 in path /dev1/demods/+1");
  // This is 2^64, one above the largest value accepted in IndexAtLevel.
  EXPECT_EQ(thrownMessage("/a/18446744073709551616", 1),
            "Index out of range at level 1 in path /a/18446744073709551616");
}
