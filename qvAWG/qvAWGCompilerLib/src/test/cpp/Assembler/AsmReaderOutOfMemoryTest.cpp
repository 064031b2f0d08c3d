#include "Assembler/AsmReader.hpp"
#include "FrontEnd/AllocationCountdown.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace vextro;

namespace {

const std::vector<std::string> lines = {
    "start: addi R1, R0, 0x10",
    "loop: subi R1, R1, 1 // count down\n",
    "/* a block",
    "comment */ brnz R1, loop, 3",
    "end:",
    "addi R2, R0, start",
};

// The operand counts of the lines' commands, or what the reading threw.
std::string readLines(std::vector<std::string>& warnings) {
  AsmReader reader([&warnings](int64_t, const std::string& text) { warnings.push_back(text); });
  std::string operands;
  try {
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::shared_ptr<AsmExpression> command = reader.parseLine(lines[i], int64_t(i + 1));
      operands += command ? std::to_string(command->children.size()) : "-";
    }
  } catch (const std::bad_alloc&) {
    return "bad_alloc";
  }
  return operands;
}

} // namespace

// Allocation k fails for every k up to the first count that lets every line
// through: each reading ends in std::bad_alloc, and the leak checker of the
// sanitizer build sees nothing left behind.
TEST(AsmReaderOutOfMemory, EveryFailedAllocationEndsTheReadingAndReleasesAll) {
  std::vector<std::string> expectedWarnings;
  const std::string expected = readLines(expectedWarnings);
  ASSERT_EQ(expected, "33-3-3");

  long allocations = 0;
  for (;; ++allocations) {
    ASSERT_LT(allocations, 10000) << "the countdown never let the lines through";
    std::vector<std::string> warnings;
    failAllocationAfter(allocations);
    const std::string outcome = readLines(warnings);
    if (disarmAllocationFailure()) {
      EXPECT_EQ(outcome, expected);
      EXPECT_EQ(warnings, expectedWarnings);
      break;
    }
    EXPECT_EQ(outcome, "bad_alloc") << "allocation " << allocations + 1;
  }
  // Each line's scanner and every operand node were failed once.
  EXPECT_GT(allocations, 6 * 4 + 12);
}
