/*
 * Checks the replacement of names between dollar signs by stored values, including how values are
 * set, overwritten and turned into text.
 */
#include "PlaceholderMap.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace vextro;

namespace {
PlaceholderMap deviceAndIndex() {
  PlaceholderMap map("device", "dev2345");
  map.set("index", 0);
  return map;
}
} // namespace

TEST(PlaceholderMap, ReplacesKnownPlaceholdersAndKeepsTheRest) {
  const PlaceholderMap map = deviceAndIndex();
  // In "$$index$" the first two dollars pair up, so what follows is no longer a placeholder and
  // the text stays. Names are case-sensitive, which leaves $Device$ alone.
  const std::pair<std::string, std::string> cases[] = {
      {"/$device$/awgs/$index$/elf/data", "/dev2345/awgs/0/elf/data"},
      {"/$device$/$index$$index$", "/dev2345/00"},
      {"/$device$/demods/$demod$/rate", "/dev2345/demods/$demod$/rate"},
      {"$$index$", "$$index$"},
      {"a$b", "a$b"},
      {"", ""},
      {"/dev1/demods/0/rate", "/dev1/demods/0/rate"},
      {"/$Device$/x", "/$Device$/x"},
      {"$index$ and $", "0 and $"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(map.replace(c.first), c.second) << c.first;
  }
}

TEST(PlaceholderMap, SettingAgainReplacesTheValueInPlace) {
  PlaceholderMap map("device", "dev1");
  map.set("group", "3");
  map.set("device", "dev2");
  ASSERT_EQ(map.entries().size(), 2u);
  // Entries keep the order of first insertion and store the name with its dollars, so the
  // overwritten device is still at index 0.
  EXPECT_EQ(map.entries()[0], std::make_pair(std::string("$device$"), std::string("dev2")));
  EXPECT_EQ(map.replace("/$device$/$group$"), "/dev2/3");
}

TEST(PlaceholderMap, IntegersAreWrittenInDecimal) {
  PlaceholderMap map("device", "dev1");
  map.set("a", int64_t{-42});
  // The largest unsigned value does not fit a signed 64-bit integer and would come out negative if
  // converted to one.
  map.set("b", std::numeric_limits<uint64_t>::max());
  map.set("c", 7u);
  EXPECT_EQ(map.replace("$a$ $b$ $c$"), "-42 18446744073709551615 7");
}

TEST(PlaceholderMap, ReplacedValuesAreNotScannedAgain) {
  PlaceholderMap map("device", "$index$");
  map.set("index", "1");
  EXPECT_EQ(map.replace("/$device$/$index$"), "/$index$/1");
  EXPECT_EQ(map.entries().size(), 2u);
}
