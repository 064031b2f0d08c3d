/*
 * Pins the numeric codes of variable types and value kinds, their names, and the rules for
 * combining two of them. Type combination is checked over the full seven by seven table and throws
 * for codes outside it, while kind combination is checked on chosen pairs.
 */
#include "FrontEnd/VarType.hpp"
#include "Compiler/CompilerExceptions.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

using namespace vextro;

// Codes outside the known range do not throw; types fall back to "notype" and kinds to "none",
// even for INT_MIN.
TEST(VarType, KeywordsAndKindNames) {
  const std::vector<std::pair<int, std::string>> types = {
      {0, "notype"}, {1, "void"}, {2, "var"},    {3, "string"},  {4, "const"},
      {5, "wave"},   {6, "cvar"}, {7, "notype"}, {-1, "notype"}, {INT_MIN, "notype"},
  };
  for (const auto& c : types) {
    EXPECT_EQ(varTypeToString(c.first), c.second) << c.first;
  }
  const std::vector<std::pair<int, std::string>> kinds = {
      {0, "none"}, {1, "bool"}, {2, "arg"}, {3, "vect"}, {9, "none"}, {-1, "none"},
  };
  for (const auto& c : kinds) {
    EXPECT_EQ(valueKindToString(c.first), c.second) << c.first;
  }
}

// Rows: the first operand, columns: the second, both in code order.
TEST(VarType, CombineVarTypesTable) {
  // clang-format off
  const std::vector<std::string> table = {
      "notype void var string const  wave cvar",
      "void   void var string var    wave var",
      "var    void var string var    wave var",
      "string void var string string wave string",
      "const  void var wave   const  wave cvar",
      "wave   void var wave   wave   wave wave",
      "cvar   void var wave   cvar   wave cvar",
  };
  // clang-format on
  for (int first = 0; first < 7; ++first) {
    // Extraction skips runs of blanks, so the padding that aligns the table has no effect; the
    // n-th word is the result for second operand n.
    std::istringstream row(table[first]);
    for (int second = 0; second < 7; ++second) {
      std::string expected;
      row >> expected;
      EXPECT_EQ(varTypeToString(combineVarTypes(first, second)), expected) << first << ", " << second;
    }
  }
  // The order of operands matters: const with string gives wave (5), but string with const gives
  // string (3).
  EXPECT_EQ(combineVarTypes(4, 3), 5);
  EXPECT_EQ(combineVarTypes(3, 4), 3);
}

// One unknown operand on either side is enough, and the message shows it as "notype".
TEST(VarType, CombiningUnknownTypesThrows) {
  const std::vector<std::pair<std::pair<int, int>, std::string>> cases = {
      {{7, 0}, "can't combine variables of type notype and notype"},
      {{-1, 2}, "can't combine variables of type notype and var"},
      {{6, 7}, "can't combine variables of type cvar and notype"},
      {{INT_MIN, INT_MAX}, "can't combine variables of type notype and notype"},
  };
  for (const auto& c : cases) {
    try {
      combineVarTypes(c.first.first, c.first.second);
      // Reached when nothing was thrown, so a missing exception fails the test too.
      ADD_FAILURE() << c.first.first << ", " << c.first.second << " combined";
    } catch (const VarTypeException& e) {
      EXPECT_EQ(e.what(), c.second);
    }
  }
}

// Kind 2 wins over 1 and 3, and 1 wins over 3. Kind 3 survives beside 0, but two of them give 0.
// An unknown 9 passes through beside 0 instead of throwing.
TEST(VarType, CombineValueKinds) {
  struct KindCase {
    int first;
    int second;
    int expected;
  };
  const std::vector<KindCase> cases = {
      {0, 0, 0}, {0, 3, 3}, {3, 0, 3}, {3, 3, 0}, {1, 2, 2}, {2, 1, 2},
      {2, 3, 2}, {1, 3, 1}, {3, 1, 1}, {1, 1, 1}, {2, 2, 2}, {9, 0, 9},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(combineValueKinds(c.first, c.second), c.expected) << c.first << ", " << c.second;
  }
}
