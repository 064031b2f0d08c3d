/*
 * Runs tables of inputs and expected results through the helpers that normalise, validate, split
 * and match node paths. The rows lean on empty paths, doubled slashes and stray blanks, because
 * those fix what each helper trims, drops or keeps.
 */
#include "NodePath.hpp"

#include <gtest/gtest.h>

using namespace vextro;

TEST(NodePath, Normalize) {
  // Outer whitespace goes, a missing leading slash is added and letters become upper case. Only
  // one trailing slash is dropped from "/dev1//", while "///" comes out empty.
  const std::pair<std::string, std::string> cases[] = {
      {"  dev1/demods/0/ ", "/DEV1/DEMODS/0"},
      {"///", ""},
      {"/dev1//", "/DEV1/"},
      {"", ""},
      {" \t\n\r\v\f", ""},
      {"/dev1//demods", "/DEV1//DEMODS"},
      {"/dev1/sample_x", "/DEV1/SAMPLE_X"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizePath(c.first), c.second) << c.first;
  }
}

TEST(NodePath, Root) {
  const std::pair<std::string, std::string> cases[] = {
      {"/DEV1/DEMODS/0/RATE", "DEV1"}, {"/DEV1", "DEV1"}, {"/", ""}, {"", ""}, {"//X", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pathRoot(c.first), c.second) << c.first;
  }
}

TEST(NodePath, ValidNodePath) {
  // Blanks at the end are tolerated, but not inside. The explicit length 6 keeps the NUL in the
  // string; a plain literal would end before it.
  const std::pair<std::string, bool> cases[] = {
      {"/dev1/demods/*/rate", true},
      {"/dev1/demods/0/rate ", true},
      {"/dev1/demods/0/rate?x", false},
      {"/dev1/demod s/0", false},
      {"/dev1/demods/0/sample.x", false},
      {"", true},
      {"   ", true},
      {std::string("/dev1\0", 6), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidNodePath(c.first), c.second) << c.first;
  }
}

TEST(NodePath, PathLists) {
  EXPECT_TRUE(isPathList("/dev1/a,/dev1/b"));
  EXPECT_TRUE(isPathList(","));
  EXPECT_FALSE(isPathList("/dev1/a\n/dev1/b"));
  // Pieces are trimmed and empty ones dropped. A newline separates here, although isPathList does
  // not count it.
  EXPECT_EQ(splitPathList("/a, /b , ,/c\n"), (std::vector<std::string>{"/a", "/b", "/c"}));
  EXPECT_EQ(splitPathList("/a\n\n/b"), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(splitPathList("  , ,, "), std::vector<std::string>{});
  EXPECT_EQ(splitPathList(""), std::vector<std::string>{});
}

TEST(NodePath, WildcardMatches) {
  struct Case {
    std::string pattern;
    std::string path;
    bool matches;
  };
  // A star crosses slashes. It needs at least one character when it ends the pattern or fills an
  // element, yet in "d*s" it may match nothing.
  const Case cases[] = {
      {"/dev1/demods/*", "/DEV1/DEMODS/0", true},
      {"/dev1/demods/*", "/dev1/demods/0/rate", true},
      {"/dev1/demods/*", "/dev1/demods/", false},
      {"/dev1/demods/*", "/dev1/demods", false},
      {"/dev1/*/0", "/dev1/sigins/0/range", true},
      {"/dev1/*/0", "/dev1//0", false},
      {"/dev1/demods/0", "/dev1/demods/01", false},
      {"/dev1/demods/0", "/dev1/demods/0", true},
      {"/dev1/demods/0*", "/dev1/demods/01", true},
      {"/dev1/demods/0*", "/dev1/demods/0", false},
      {"/dev1/d*s/0", "/dev1/demods/0", true},
      {"/dev1/d*s/0", "/dev1/ds/0", true},
      {"/dev1/demods/0", "/dev1/demods/0x", false},
      {"/dev1/demods/0", "/dev2/demods/0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardPath(c.pattern).matches(c.path), c.matches) << c.pattern << " " << c.path;
  }
}

// The user's path is taken literally apart from "*": regular-expression
// characters in it neither throw nor widen the match.
TEST(NodePath, WildcardPatternCharactersAreLiteral) {
  struct Case {
    std::string pattern;
    std::string path;
    bool matches;
  };
  // As a regular expression "/a/b+" would accept "/a/bb". In "/a/.*" the dot is literal and the
  // star still a wildcard, so "/a/.x" matches and "/a/xyz" does not.
  const Case cases[] = {
      {"/a/b[", "/a/b[", true},
      {"/a/b.c", "/a/b.c", true},
      {"/a/b.c", "/a/bxc", false},
      {"/a/(b|c)", "/a/b", false},
      {"/a/(b|c)", "/a/(b|c)", true},
      {"/a/b+", "/a/bb", false},
      {"/a/b?", "/a/b", false},
      {"/a/b{2}", "/a/b{2}", true},
      {"/a/^b$\\", "/a/^b$\\", true},
      {"/a/<b>", "/a/<b>", true},
      {"/a/.*", "/a/xyz", false},
      {"/a/.*", "/a/.x", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardPath(c.pattern).matches(c.path), c.matches) << c.pattern << " " << c.path;
  }
}
