#include "AsmInterpreter.hpp"
#include "CompilerTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vextro;
using vextro::testing::CompilerTestBed;
using vextro::testing::listing;
using vextro::testing::messageTexts;
using vextro::testing::runAsm;

using Strings = std::vector<std::string>;

namespace {

/// Scopes below the scope, at any depth.
size_t descendants(const Resources& scope) {
  size_t count = 0;
  for (const auto& child : scope.children) {
    count += 1 + descendants(*child);
  }
  return count;
}

} // namespace

// The loop register is R2 in every form (x holds R1), also where the loop
// unrolls and no entry uses it.
TEST(Repeat, Forms) {
  struct Case {
    const char* source;
    Strings entries;
  };
  const Case cases[] = {
      {"var x;\nrepeat (0) { x = 1; }", {}},
      {"var x;\nrepeat (1) { x = 1; }", {"addi R1, R0, 1", "[setvar]"}},
      // A body that emits code keeps a loop on the register, without the
      // zero test a constant count does not need.
      {"var x;\nrepeat (3) { x = 1; }",
       {"addi R2, R0, 3", "loop0:", "[loop]", "addi R1, R0, 1", "[setvar]", "addi R2, R2, -1",
        "brgz R2, loop0"}},
      {"var x;\ncvar n = 2.7;\nrepeat (n) { x = 1; }",
       {"addi R2, R0, 2", "loop0:", "[loop]", "addi R1, R0, 1", "[setvar]", "addi R2, R2, -1",
        "brgz R2, loop0"}},
      // A var count skips the body when it is 0 or below.
      {"var x;\nvar n = 4;\nrepeat (n) { x = 1; }",
       {"addi R3, R2, 0", "brgz R3, loop0", "brz R0, end1", "loop0:", "[loop]", "addi R1, R0, 1", "[setvar]",
        "addi R3, R3, -1", "brgz R3, loop0", "end1:"}},
      // A body that only works on compile-time values unrolls.
      {"var x;\ncvar c;\nrepeat (5) { c = 2; }", {}},
      {"var x;\nrepeat (4) {}", {}},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const Compiler::Result loop = bed.runLast(c.source);
    EXPECT_EQ(listing(loop), c.entries) << c.source;
    EXPECT_TRUE(bed.compiler.messages.empty()) << c.source << ": " << messageTexts(bed.compiler).front();
    EXPECT_FALSE(loop->returned);
  }
}

TEST(Repeat, RunTimeLoopNodeHoldsTheBody) {
  CompilerTestBed bed;
  const Compiler::Result loop = bed.runLast("var x;\nvar n = 4;\nrepeat (n) { x = 1; }");
  EXPECT_EQ(loop->text, "repeat(n)");
  ASSERT_TRUE(loop->node);
  EXPECT_EQ(loop->node->kind, NodeKind::Loop);
  ASSERT_TRUE(loop->node->body);
  EXPECT_EQ(loop->node->body->valueRegister, 1);
  const std::vector<Element>& elements = bed.compiler.programGraph.getElements();
  const auto element =
      std::find_if(elements.begin(), elements.end(), [](const Element& e) { return e.code == "repeat(n)"; });
  ASSERT_NE(element, elements.end());
  EXPECT_EQ(element->type, ELEMENT_COND);
  // The count, its load, the zero test, the label and the loop node belong
  // to the loop's element; the body keeps its own.
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(loop->asmList[i].elementId, element->id) << i;
  }
  EXPECT_NE(loop->asmList[5].elementId, element->id);
  EXPECT_EQ(bed.compiler.programGraph.getOpenLinks().back().label, "done");
}

// The trial that decides on unrolling records nothing: the body's element
// is in the graph once.
TEST(Repeat, TrialLeavesNoTraceInTheGraph) {
  CompilerTestBed bed;
  bed.runLast("var x;\nrepeat (3) { x = 1; }");
  const std::vector<Element>& elements = bed.compiler.programGraph.getElements();
  EXPECT_EQ(
      std::count_if(elements.begin(), elements.end(), [](const Element& e) { return e.code == "x = 1"; }), 1);
}

TEST(Repeat, RefusedCounts) {
  struct Case {
    const char* source;
    Strings messages;
  };
  const Case cases[] = {
      {"var x;\nrepeat (\"abc\") { x = 1; }", {"error 2: repeat expects a var or const argument"}},
      {"var x;\nstring s = \"a\";\nrepeat (s) { x = 1; }",
       {"error 3: repeat expects a var or const argument"}},
      // An undefined name gives no value to count with.
      {"repeat(s);",
       {"error 1: tried to access unknown variable 's'", "error 1: repeat expects a var or const argument"}},
      {"repeat (s) { setUserReg(1, 1); }",
       {"error 1: tried to access unknown variable 's'", "error 1: repeat expects a var or const argument"}},
      {"var x;\nrepeat (5e9) { x = 1; }", {"error 2: undefined value, out of range"}},
      {"var x;\nrepeat (-1) { x = 1; }", {"error 2: repeat only accepts non-negative number of repetitions"}},
      {"var x;\ncvar n = -0.5;\nrepeat (n - 1) { x = 1; }",
       {"error 3: repeat only accepts non-negative number of repetitions"}},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const Compiler::Result loop = bed.runLast(c.source);
    EXPECT_EQ(messageTexts(bed.compiler), c.messages) << c.source;
    EXPECT_TRUE(loop->asmList.empty()) << c.source;
  }
}

// Passes leave no scopes behind: what a long unrolling keeps does not grow
// with its count.
TEST(Repeat, UnrolledPassesKeepNoScopes) {
  for (const char* count : {"10", "100000"}) {
    CompilerTestBed bed;
    const Compiler::Result loop =
        bed.runLast(std::string("cvar c;\nrepeat (") + count + ") { cvar d = 1; c = d; }");
    EXPECT_TRUE(loop->asmList.empty());
    EXPECT_TRUE(bed.compiler.messages.empty()) << messageTexts(bed.compiler).front();
    // The repeat scope and its trial scope.
    EXPECT_EQ(descendants(*bed.scope), 2u) << count;
    EXPECT_DOUBLE_EQ(bed.scope->getCvar("c", true).value.toDouble(), 1);
  }
}

// The trial that finds a body without code changes no cvar: the passes
// alone count.
TEST(Repeat, UnrolledBodyCountsEachPassOnce) {
  for (int count : {0, 1, 2, 5}) {
    CompilerTestBed bed;
    const Compiler::Result loop = bed.runLast("cvar c = 0;\nrepeat (" + std::to_string(count) + ") { c++; }");
    EXPECT_TRUE(loop->asmList.empty()) << count;
    EXPECT_TRUE(bed.compiler.messages.empty()) << messageTexts(bed.compiler).front();
    EXPECT_DOUBLE_EQ(bed.scope->getCvar("c", true).value.toDouble(), count);
  }
}

// The counted loop of a var count runs its body that many times, and not
// at all for a count of 0 or below.
TEST(Repeat, VarCountRunsTheBodyThatOften) {
  CompilerTestBed bed;
  const Compiler::Result loop = bed.runLast("var n = 0;\nvar i = 0;\nrepeat (n) { i = i + 2; }");
  ASSERT_TRUE(bed.compiler.messages.empty()) << messageTexts(bed.compiler).front();
  for (int32_t count : {0, 1, 3, -1, -7}) {
    const auto registers = runAsm(loop->asmList, {{1, static_cast<uint32_t>(count)}, {2, 0}});
    EXPECT_EQ(registers.at(2), 2u * static_cast<uint32_t>(std::max(count, 0))) << count;
  }
}
