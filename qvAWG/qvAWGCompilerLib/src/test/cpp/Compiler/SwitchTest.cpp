/*
 * Compiles switch statements and checks both ways they are handled. A run-time value gives a chain
 * of compares and jumps, a branch node with one alternative per case, and a decision in the
 * program graph; a value known while compiling gives just the code of the selected case.
 * Compile-time variables serve as probes: an assignment to one inside a case shows whether that
 * case was evaluated. The last test covers the errors and warnings for malformed switches and
 * cases.
 */
#include "CompilerTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vextro;
using vextro::testing::CompilerTestBed;
using vextro::testing::listing;
using vextro::testing::messageTexts;

using Strings = std::vector<std::string>;

namespace {

// Reads a compile-time variable back from the bed's scope after the run, which tells which case's
// assignments took place.
double cvarValue(CompilerTestBed& bed, const std::string& name) {
  return bed.scope->getCvar(name, true).value.toDouble();
}

} // namespace

// x holds R1; the chain's timing register is R2, then each case draws its
// compare and its wait register. Labels: end first, the cases, the default.
TEST(Switch, RunTimeLayouts) {
  struct Case {
    const char* source;
    Strings entries;
    // Number of listing entries expected to have their keep flag set.
    size_t kept;
  };
  // A compare subtracts the case value from x and jumps on zero. With x = 2, the first gives R3 =
  // 1 and falls on, the second gives R5 = 0 and jumps to case2. The register numbers show that a
  // case draws its compare and wait registers together (R3 and R4, then R5 and R6), although the
  // compares are emitted ahead of the bodies. The default has no compare and draws just R7.
  const Case cases[] = {
      {"var x = 2;\nswitch (x) {\ncase 1: x = 5;\ncase 2: x = 6;\ndefault: x = 7;\n}",
       {"[branch]",
        "addi R2, R0, 12",
        "st R2, 26",
        "addi R3, R1, -1",
        "brz R3, case1",
        "addi R5, R1, -2",
        "brz R5, case2",
        "nop",
        "brz R0, default3",
        "case1:",
        "addi R4, R0, 0",
        "addiu R4, R4, 131072",
        "wtrig R4, R4",
        "addi R1, R0, 5",
        "[setvar]",
        "brz R0, end0",
        "case2:",
        "addi R6, R0, 0",
        "addiu R6, R6, 131072",
        "wtrig R6, R6",
        "addi R1, R0, 6",
        "[setvar]",
        "brz R0, end0",
        "default3:",
        "addi R7, R0, 0",
        "addiu R7, R7, 131072",
        "wtrig R7, R7",
        "addi R1, R0, 7",
        "[setvar]",
        "brz R0, end0",
        "end0:"},
       3},
      // Without a default the chain's last jump goes to the end.
      {"var x = 2;\nswitch (x) {\ncase 3: x = 5;\n}",
       {"[branch]", "addi R2, R0, 4", "st R2, 26", "addi R3, R1, -3", "brz R3, case1", "nop", "brz R0, end0",
        "case1:", "addi R4, R0, 0", "addiu R4, R4, 131072", "wtrig R4, R4", "addi R1, R0, 5", "[setvar]",
        "brz R0, end0", "end0:"},
       1},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    // The expected listing starts at "[branch]": runLast gives the result of the last statement,
    // without the code for the declaration of x.
    const Compiler::Result result = bed.runLast(c.source);
    EXPECT_EQ(listing(result), c.entries) << c.source;
    // The streamed text is evaluated just when the expectation fails, and then there is at least
    // one message for front() to return.
    EXPECT_TRUE(bed.compiler.messages.empty()) << c.source << ": " << messageTexts(bed.compiler).front();
    // Only the jumps that end a case survive the optimiser unconditionally.
    size_t kept = 0;
    for (const Asm& entry : result->asmList) {
      kept += entry.keep ? 1 : 0;
    }
    // In the second layout "brz R0, end0" appears twice, once closing the chain and once closing
    // the case, yet one entry is kept. The text of a jump therefore does not tell whether it has
    // the flag.
    EXPECT_EQ(kept, c.kept) << c.source;
    EXPECT_FALSE(result->returned);
  }
}

// Every statement of a case up to the next label belongs to it, and each
// case is one alternative of the placement's branch.
TEST(Switch, CaseStatementsAndPlacementNodes) {
  CompilerTestBed bed;
  const Compiler::Result result =
      bed.runLast("var x = 1;\nvar y;\nswitch (x) {\ncase 1: x = 5; y = 3;\ndefault: y = 4;\n}");
  const Strings entries = listing(result);
  const auto first = std::find(entries.begin(), entries.end(), "addi R1, R0, 5");
  // The next check reads five entries from this position, so a missing entry has to end the test
  // here.
  ASSERT_NE(first, entries.end());
  // x is R1 and y is R2. Both assignments of case 1 come before the single jump to the end, so the
  // second statement is neither lost nor given a case of its own.
  EXPECT_EQ(Strings(first, first + 5),
            (Strings{"addi R1, R0, 5", "[setvar]", "addi R2, R0, 3", "[setvar]", "brz R0, end0"}));
  ASSERT_TRUE(result->node);
  EXPECT_EQ(result->node->kind, NodeKind::Branch);
  ASSERT_EQ(result->node->branches.size(), 2u);
  const NodePtr& firstCase = result->node->branches[0];
  // An alternative starts at the node of its first assignment, and further ones follow through
  // next: register 1 for x = 5, then register 2 for y = 3. The default has y = 4 alone and starts
  // at register 2.
  EXPECT_EQ(firstCase->valueRegister, 1);
  ASSERT_TRUE(firstCase->next);
  EXPECT_EQ(firstCase->next->valueRegister, 2);
  EXPECT_EQ(result->node->branches[1]->valueRegister, 2);
}

TEST(Switch, ProgramGraph) {
  CompilerTestBed bed;
  const Compiler::Result result =
      bed.runLast("var x = 1;\nswitch (x) {\ncase 1: x = 5;\ncase 2: x = 6;\ndefault: x = 7;\n}");
  const ProgramGraph& graph = bed.compiler.programGraph;
  const std::vector<Element>& elements = graph.getElements();
  const auto decision =
      std::find_if(elements.begin(), elements.end(), [](const Element& e) { return e.code == "switch (x)"; });
  ASSERT_NE(decision, elements.end());
  EXPECT_EQ(decision->type, ELEMENT_COND);
  // The result carries the id of the decision element, not that of the join behind it.
  EXPECT_EQ(result->elementId, decision->id);
  Strings labels;
  for (const Link& link : graph.getLinks()) {
    if (link.source == decision->id) {
      labels.push_back(link.label);
    }
  }
  // The links leave the decision in source order. Case values are labelled as floating-point text
  // with six decimals, so case 1 reads "case 1.000000".
  EXPECT_EQ(labels, (Strings{"case 1.000000", "case 2.000000", "default"}));
  const auto join =
      std::find_if(elements.begin(), elements.end(), [](const Element& e) { return e.type == ELEMENT_JOIN; });
  ASSERT_NE(join, elements.end());
  // Every case body ends at the join: none falls through into the next.
  EXPECT_EQ(std::count_if(graph.getLinks().begin(), graph.getLinks().end(),
                          [&](const Link& link) { return link.target == join->id; }),
            3);
  ASSERT_FALSE(graph.getOpenLinks().empty());
  // The last link still open starts at the join and not at one of the case bodies.
  EXPECT_EQ(graph.getOpenLinks().back().source, join->id);
}

// A value known while compiling selects one case by its integer; only that
// case's code is emitted and only its compile-time effects happen.
TEST(Switch, CompileTimeSelection) {
  struct Case {
    const char* source;
    Strings entries;
    // Values expected in the compile-time variables a, b and d afterwards. They start at 0, so 0
    // means that no evaluated case assigned them.
    double a;
    double b;
    double d;
  };
  // In the first entry k = 2 selects case 2, which sets a and b to 2; d stays 0 because case 3 is
  // not evaluated. In the second, 3.7 is cut to 3 and matches case 3. Rounding to 4 would match
  // nothing and take the default, leaving d = 9. A comparison of constants counts as 1 when true,
  // so 1 < 2 selects case 1.
  const Case cases[] = {
      {"const k = 2;\nswitch (k) {\ncase 1: x = 1; a = 1;\ncase 2: x = 2; a = 2; b = 2;\ncase 3: x = 3; d = "
       "3;\n}",
       {"addi R1, R0, 2", "[setvar]"},
       2,
       2,
       0},
      // A default before the match is not taken.
      {"cvar k = 3.7;\nswitch (k) {\ndefault: x = 9; d = 9;\ncase 3: x = 3; a = 3;\n}",
       {"addi R1, R0, 3", "[setvar]"},
       3,
       0,
       0},
      {"const k = 5;\nswitch (k) {\ncase 1: x = 1; a = 1;\ndefault: x = 9; d = 9;\ncase 2: b = 2;\n}",
       {"addi R1, R0, 9", "[setvar]"},
       0,
       0,
       9},
      {"const k = 5;\nswitch (k) {\ncase 1: x = 1; a = 1;\n}", {}, 0, 0, 0},
      {"switch (1 < 2) {\ncase 0: a = 5;\ncase 1: x = 1; b = 1;\n}", {"addi R1, R0, 1", "[setvar]"}, 0, 1, 0},
      // A nested switch without a match leaves the outer one's choice alone.
      {"const k = 2;\nconst j = 1;\nswitch (k) {\ncase 2: switch (j) { case 9: a = 9; }\nb = 2;\ndefault: d "
       "= "
       "1;\n}",
       {},
       0,
       2,
       0},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    // Declared first, x gets R1 in these programs, which is why the expected code writes there.
    const Compiler::Result result =
        bed.runLast(std::string("var x;\ncvar a = 0;\ncvar b = 0;\ncvar d = 0;\n") + c.source);
    EXPECT_EQ(listing(result), c.entries) << c.source;
    EXPECT_TRUE(bed.compiler.messages.empty()) << c.source << ": " << messageTexts(bed.compiler).front();
    // The result may have no node at all, as when no case matches; what must not appear is a
    // branch, since nothing is left to decide at run time.
    EXPECT_FALSE(result->node && result->node->kind == NodeKind::Branch) << c.source;
    EXPECT_DOUBLE_EQ(cvarValue(bed, "a"), c.a) << c.source;
    EXPECT_DOUBLE_EQ(cvarValue(bed, "b"), c.b) << c.source;
    EXPECT_DOUBLE_EQ(cvarValue(bed, "d"), c.d) << c.source;
  }
}

TEST(Switch, Refusals) {
  struct Case {
    const char* source;
    Strings messages;
  };
  const Case cases[] = {
      {"switch (x) {\ncase 1: x = 1;\ncase 1: x = 2;\n}", {"error 8: redefined case 1"}},
      {"switch (x) {\ncase 1: x = 1;\ncase 1.4: x = 2;\n}",
       {"warning 8: case should be a natural number, gets rounded from 1.4 to 1",
        "error 8: redefined case 1"}},
      {"switch (x) {\ndefault: x = 1;\ndefault: x = 2;\n}", {"error 8: redefined default case"}},
      {"switch (x) {\nx = 1;\ncase 1: c = 1;\n}",
       {"error 7: required to define a case before any statement"}},
      {"switch (x) {\ncase -1: x = 1;\ncase 2: x = 2;\n}",
       {"error 7: case has to be a positive natural number, -1 not valid"}},
      {"switch (x) {\ncase 2.5: x = 1;\n}",
       {"warning 7: case should be a natural number, gets rounded from 2.5 to 2"}},
      {"switch (x) {\ncase c: x = 1;\n}", {"error 7: case needs to be a const"}},
      {"switch (s) {\ncase 1: x = 1;\n}", {"error 6: switch expects a var or const argument"}},
      {"switch (x) {}",
       {"warning 6: switch statement contains no case statements and will, therefore, be ignored"}},
      {"const k = 1;\nswitch (k) {}",
       {"warning 7: switch statement contains no case statements and will, therefore, be ignored"}},
      // A dropped case takes its statements with it.
      {"switch (x) {\ncase -1: x = 1; c = 1;\n}",
       {"error 7: case has to be a positive natural number, -1 not valid"}},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    bed.run(std::string("var x = 1;\ncvar c = 0;\nstring s = \"a\";\nconst one = 1;\nvar y;\n") + c.source);
    EXPECT_EQ(messageTexts(bed.compiler), c.messages) << c.source;
    // rfind with position 0 tests for a prefix. Where a list mixes both kinds, the error comes
    // last, so the last message decides whether the error flag is expected; warnings alone must
    // leave it unset.
    EXPECT_EQ(bed.compiler.errorOccurred, c.messages.back().rfind("error", 0) == 0) << c.source;
    // Nothing of a refused statement or case runs while compiling.
    EXPECT_DOUBLE_EQ(cvarValue(bed, "c"), 0) << c.source;
  }
}
