/*
 * Checks that a file name loses its path separators and leading parent steps, and that a name with
 * nothing usable left becomes "_".
 */
#include "SanitizeFilename.hpp"

#include <gtest/gtest.h>

using namespace vextro;

namespace {
// Works on a copy, because sanitizeFilename changes its argument in place.
std::string sanitized(std::string name) {
  sanitizeFilename(name);
  return name;
}
} // namespace

TEST(SanitizeFilename, RemovesSeparators) {
  const std::pair<std::string, std::string> cases[] = {
      {"../data/run1", "datarun1"},
      {"..\\x", "x"},
      {"a..b", "a..b"},
      {"...", "..."},
      {"a/../../b", "ab"},
      {"c:\\temp\\..\\x", "c:tempx"},
      {"run_001.mat", "run_001.mat"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitized(c.first), c.second) << c.first;
  }
}

TEST(SanitizeFilename, NeverNamesTheFolderItselfOrItsParent) {
  // A NUL becomes "_" where slashes vanish, so "a\0b" gives "a_b". The explicit lengths keep the
  // NUL inside the strings.
  const std::pair<std::string, std::string> cases[] = {
      {"....//", "_"}, {"", "_"},     {".", "_"},      {"..", "_"},         {"../..", "_"},
      {"/", "_"},      {"./", "_"},   {"..\\..", "_"}, {std::string(1, '\0'), "_"},
      {std::string("a\0b", 3), "a_b"},
  };
  for (const auto& c : cases) {
    const std::string result = sanitized(c.first);
    EXPECT_EQ(result, c.second) << c.first;
    EXPECT_EQ(result.find_first_of(std::string("/\\\0", 3)), std::string::npos) << c.first;
  }
}
