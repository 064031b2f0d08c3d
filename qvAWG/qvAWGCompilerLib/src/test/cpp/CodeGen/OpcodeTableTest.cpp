/*
 * Checks the table that pairs mnemonics with 32-bit instruction words, the lookups in both
 * directions and the range test for signed immediates.
 */
#include "CodeGen/OpcodeTable.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace vextro;

TEST(OpcodeTable, HoldsThirtyEightDistinctWords) {
  EXPECT_EQ(opcodeTable.size(), 38u);
  std::set<uint32_t> words;
  for (const auto& entry : opcodeTable) {
    words.insert(entry.second);
  }
  // If two mnemonics shared a word, the lookup from word to mnemonic would be ambiguous.
  EXPECT_EQ(words.size(), 38u);
}

TEST(OpcodeTable, LooksUpBothWays) {
  struct ByName {
    std::string mnemonic;
    int32_t word;
  };
  // Lookup ignores case and reports an unknown name as -1. Zero could not serve for that, since it
  // is the word of end.
  const std::vector<ByName> byName = {
      {"ADDI", 0x40000000},
      {"addi", 0x40000000},
      {"Wvfet", static_cast<int32_t>(0xFC000000)},
      {"end", 0},
      {"nop", 1},
      {"sync", static_cast<int32_t>(0xFF000000)},
      {"add", -1},
      {"", -1},
  };
  for (const auto& c : byName) {
    EXPECT_EQ(opcodeOf(c.mnemonic), c.word) << c.mnemonic;
  }
  struct ByWord {
    int32_t word;
    std::string mnemonic;
  };
  const std::vector<ByWord> byWord = {
      {0x60000004, "xnorr"},
      {0x60000006, "ssr"},
      {static_cast<int32_t>(0xFE000000), "jmp"},
      {0, "end"},
      {1, "nop"},
      {2, ""},
      {3, ""},
      {-1, ""},
      {0x60000007, ""},
  };
  for (const auto& c : byWord) {
    EXPECT_EQ(mnemonicOf(c.word), c.mnemonic) << std::hex << c.word;
  }
}

TEST(OpcodeTable, RegisterOperationsSelectInTheLowBits) {
  // The order matters: the position is the value in the low bits, so xnorr at position 4 must be
  // 0x60000004.
  const std::vector<std::string> operations = {"addr", "subr", "andr", "orr", "xnorr", "ssl", "ssr"};
  for (size_t i = 0; i < operations.size(); ++i) {
    EXPECT_EQ(opcodeTable.at(operations[i]), 0x60000000u + i) << operations[i];
  }
}

TEST(OpcodeTable, SignedImmediateRangeLeavesOutItsEnds) {
  struct Case {
    double value;
    bool fits;
  };
  // Accepted are values strictly between -524288 and 524287, so 524286.9 passes and 524287 does
  // not.
  const std::vector<Case> cases = {
      {524286, true}, {524287, false}, {-524287, true}, {-524288, false},
      {524286.9, true}, {-524287.9, true}, {0, true}, {1e10, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fitsSignedImmediate(c.value), c.fits) << c.value;
  }
}
