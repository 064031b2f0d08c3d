#include "CompilerTestSupport.hpp"

#include "Compiler/CompilerExceptions.hpp"
#include "FrontEnd/AllocationCountdown.hpp"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

using namespace vextro;
using vextro::testing::CompilerTestBed;
using vextro::testing::messageTexts;

namespace {

const char* const program = R"(const n = 4;
var x = (1 + 2) * n - 3 % 2;
string label = "pulse";
wave w = zeros(64);
void pulse(var a) {
  x += a << 1;
  return;
}
for (var i = 0; i < n; i++) {
  if (x > 2) pulse(i); else x = -x;
}
repeat (n) playWave(w);
)";

size_t nodeCount(const Expression::Ptr_t& node) {
  if (!node) {
    return 0;
  }
  size_t count = 1;
  for (const Expression::Ptr_t& child : node->children) {
    count += nodeCount(child);
  }
  return count;
}

} // namespace

// Allocation k fails for every k up to the first count that lets the parse
// through: each parse ends in std::bad_alloc or "memory exhausted", and the
// leak checker of the sanitizer build sees nothing left behind.
TEST(ParseOutOfMemory, EveryFailedAllocationEndsTheParseAndReleasesAll) {
  size_t expectedNodes = 0;
  {
    CompilerTestBed bed;
    expectedNodes = nodeCount(bed.compiler.parse(program));
  }
  ASSERT_GT(expectedNodes, 50u);

  long allocations = 0;
  for (;; ++allocations) {
    ASSERT_LT(allocations, 10000) << "the countdown never let the parse through";
    CompilerTestBed bed;
    std::string outcome;
    Expression::Ptr_t tree;
    failAllocationAfter(allocations);
    try {
      tree = bed.compiler.parse(program);
      outcome = "parsed";
    } catch (const std::bad_alloc&) {
      outcome = "bad_alloc";
    } catch (const CompilerException& error) {
      outcome = error.what();
    }
    const bool failureCame = !disarmAllocationFailure();
    if (!failureCame) {
      EXPECT_EQ(outcome, "parsed");
      EXPECT_EQ(nodeCount(tree), expectedNodes);
      break;
    }
    if (outcome != "bad_alloc") {
      EXPECT_EQ(outcome, "Syntax error while parsing sequence") << "allocation " << allocations + 1;
      EXPECT_EQ(messageTexts(bed.compiler), (std::vector<std::string>{"error 1: memory exhausted"}))
          << "allocation " << allocations + 1;
    }
    EXPECT_FALSE(tree) << "allocation " << allocations + 1;
  }
  // The scanner's and every node's allocations were each failed once.
  EXPECT_GT(size_t(allocations), expectedNodes);
}
