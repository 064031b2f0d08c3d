/*
 * Pins down an order that compares digit runs by value and other characters one at a time. A table
 * of hand-written pairs fixes single results of naturalCompare. The shared path list then serves
 * wider checks: sorting with NaturalLess must agree with an independently built key, the results
 * must form a strict total order, and a map ordered by NaturalLess must hold each path as its own
 * entry.
 */
#include "NaturalCompare.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace vextro {
namespace {

TEST(NaturalCompare, Cases) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"x9", "x10", -1},
      {"a2", "a10", -1},
      {"abc", "abcd", -1},
      {"", "", 0},
      {"", "a", -1},
      {"a1", "ab", -1},
      {"a", "b", -1},
      {"/dev1/demods/2", "/dev1/demods/10", -1},
      {"Z", "a", -1},
      {"dev2", "dev10", -1},
      {"a7b", "a007b", -1},
      {"a007b", "a07b", 1},
      {"a7b", "a7b", 0},
      {"a007b2", "a7b10", -1}, // the later numeric difference decides before the zeros do
      {"x0", "x", 1},
      {"x00", "x0", 1},
      {"x\xe9", "xa", -1}, // bytes compare as signed characters
      // Runs beyond 64 bits keep their value.
      {"z18446744073709551617", "z1", 1},
      {"z99999999999999999999999", "z100000000000000000000000", -1},
      {"z18446744073709551616", "z18446744073709551615", 1},
  };
  // Both directions are checked, so the table needs one sign per pair. Results must be exactly -1,
  // 0 or 1, since the reverse call is compared with the negated value.
  for (const auto& c : cases) {
    EXPECT_EQ(naturalCompare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(naturalCompare(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}

// No text may appear twice here: the map test expects as many entries as there are paths.
const std::vector<std::string>& mixedPaths() {
  static const std::vector<std::string> paths = {
      "/dev10/demods/2/sample",
      "/dev2/demods/10/sample",
      "/dev2/demods/9/sample",
      "/dev2/demods/9",
      "/DEV2/demods/0/sample",
      "/dev2/demods/09/sample",
      "/dev2/demods/009/sample",
      "/dev1/scopes/0/wave",
      "/dev1/sigouts/0/amplitudes/7",
      "/dev1/sigouts/0/amplitudes/17",
      "/dev1/sigouts/0/enables/7",
      "/dev100",
      "a007b",
      "a7b",
      "a07b",
      "x",
      "",
      "abc",
      "abcd",
      "a1",
      "ab",
      "z18446744073709551617",
      "z1",
      "z0001",
      "x\xe9",
      "xa",
      "x-1",
      "x1-1",
      "x1_1",
      "x11",
  };
  return paths;
}

// Reference order: a text as a sequence of digit runs (by value) and single
// characters (as signed values), a digit run before any character; then the
// run lengths, which separate texts that differ only in leading zeros.
using Token = std::tuple<int, size_t, std::string, int>;
// For "a07b" the tokens are 'a', the value "7" and 'b', with run lengths {2}; "a7b" has the same
// tokens but {1}, so it sorts first.
std::pair<std::vector<Token>, std::vector<size_t>> sortKey(const std::string& text) {
  std::vector<Token> tokens;
  std::vector<size_t> runLengths;
  for (size_t i = 0; i < text.size();) {
    if (text[i] >= '0' && text[i] <= '9') {
      const size_t end = text.find_first_not_of("0123456789", i);
      const std::string run = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
      // A run of zeros alone has no first nonzero digit, so min caps npos at the run's size and
      // the value becomes empty, which sorts below any other number.
      const std::string value = run.substr(std::min(run.find_first_not_of('0'), run.size()));
      // The digit count stands before the digits, so text comparison yields numeric order: "9"
      // with size 1 precedes "10" with size 2, however long the run.
      tokens.emplace_back(0, value.size(), value, 0);
      runLengths.push_back(run.size());
      i += run.size();
    } else {
      tokens.emplace_back(1, 0, std::string(), static_cast<signed char>(text[i]));
      ++i;
    }
  }
  return {tokens, runLengths};
}

TEST(NaturalCompare, AgreesWithDigitRunKeySort) {
  auto byKey = mixedPaths();
  std::sort(byKey.begin(), byKey.end(),
            [](const std::string& a, const std::string& b) { return sortKey(a) < sortKey(b); });
  auto natural = mixedPaths();
  std::sort(natural.begin(), natural.end(), NaturalLess());
  EXPECT_EQ(natural, byKey);
}

TEST(NaturalCompare, IsAStrictTotalOrder) {
  const auto& texts = mixedPaths();
  for (const auto& a : texts) {
    for (const auto& b : texts) {
      const int ab = naturalCompare(a, b);
      ASSERT_TRUE(ab == -1 || ab == 0 || ab == 1);
      EXPECT_EQ(ab, -naturalCompare(b, a)) << a << " / " << b;
      EXPECT_EQ(ab == 0, a == b) << a << " / " << b;
      for (const auto& c : texts) {
        if (ab < 0 && naturalCompare(b, c) < 0) {
          EXPECT_LT(naturalCompare(a, c), 0) << a << " < " << b << " < " << c;
        }
      }
    }
  }
}

TEST(NaturalCompare, SortedMapKeepsEveryPath) {
  std::map<std::string, int, NaturalLess> tree;
  for (const auto& path : mixedPaths()) {
    // Keys that compare equal would share one entry, as "a7b" and "a007b" would if leading zeros
    // were ignored.
    tree[path] = 1;
  }
  EXPECT_EQ(tree.size(), mixedPaths().size());
  EXPECT_EQ(tree.count("a7b"), 1u);
  EXPECT_EQ(tree.count("a007b"), 1u);
}

} // namespace
} // namespace vextro
