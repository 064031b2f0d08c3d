#include "CompilerTestSupport.hpp"

#include "VectorTransferCallbacks.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vextro;
using vextro::testing::CompilerTestBed;
using vextro::testing::listing;
using vextro::testing::messageTexts;

using Strings = std::vector<std::string>;

namespace {

/// How often the entry occurs in the listing.
size_t occurrences(const Strings& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

/// The graph records again: a link opened now gets an id.
bool graphRecords(Compiler& compiler) {
  const Element probe(ELEMENT_INST, "probe", "global", 0);
  return compiler.programGraph.openLink(probe, "", 0) != 0;
}

/// Cancels every evaluation once the cvar "stop" is 1, and counts the queries.
class CancelOnStop : public CancelCallback {
public:
  explicit CancelOnStop(Resources& scope) : m_scope(scope) {}
  bool cancel() const override {
    ++queries;
    return m_scope.getCvar("stop", true).value.toDouble() == 1;
  }
  mutable int queries = 0;

private:
  Resources& m_scope;
};

} // namespace

TEST(Loop, RunTimeLayouts) {
  struct Case {
    const char* source;
    Strings entries;
  };
  const Case cases[] = {
      {"var x;\nfor (x = 1; x; x = 0) { x = 2; }",
       {"addi R1, R0, 1", "[setvar]", "for0:", "brz R1, end2", "body1:", "[loop]", "addi R1, R0, 2",
        "[setvar]", "addi R1, R0, 0", "[setvar]", "brz R0, for0", "end2:"}},
      {"var x = 0;\nwhile (x) { x = 2; }",
       {"while0:", "brz R1, end2", "[loop]", "loop1:", "addi R1, R0, 2", "[setvar]", "brz R0, while0",
        "end2:"}},
      // A const condition is a run-time loop: 1 never leaves it, 0 jumps
      // past a body that is compiled all the same.
      {"var x;\nwhile (1) { x = 2; }",
       {"while0:", "[loop]", "loop1:", "addi R1, R0, 2", "[setvar]", "brz R0, while0", "end2:"}},
      {"var x;\nwhile (0) { x = 2; }",
       {"while0:", "brz R0, end2", "[loop]", "loop1:", "addi R1, R0, 2", "[setvar]", "brz R0, while0",
        "end2:"}},
      {"var x;\ndo { x = 2; } while (x);",
       {"do0:", "addi R1, R0, 2", "[setvar]", "while1:", "[loop]", "brnz R1, do0", "end2:"}},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const Compiler::Result loop = bed.runLast(c.source);
    EXPECT_EQ(listing(loop), c.entries) << c.source;
    EXPECT_TRUE(bed.compiler.messages.empty()) << c.source << ": " << messageTexts(bed.compiler).front();
    ASSERT_TRUE(loop->node) << c.source;
    EXPECT_EQ(loop->node->kind, NodeKind::Loop);
    // The body's placement node hangs under the loop's.
    ASSERT_TRUE(loop->node->body) << c.source;
    EXPECT_EQ(lastInChain(loop->node->body)->valueRegister, 1);
    EXPECT_FALSE(loop->returned);
  }
}

TEST(Loop, ForPartsHangUnderTheLoopNodeInOrder) {
  CompilerTestBed bed;
  const Compiler::Result loop = bed.runLast("var x;\nvar y;\nfor (x = 1; y; x = 3) { y = 2; }");
  EXPECT_EQ(loop->text, "for (x = 1; y; x = 3)");
  const NodePtr& init = loop->node->body;
  ASSERT_TRUE(init && init->next && init->next->next);
  const NodePtr& step = init->next;
  const NodePtr& body = step->next;
  EXPECT_EQ(init->valueRegister, 1);
  EXPECT_EQ(step->valueRegister, 1);
  EXPECT_EQ(body->valueRegister, 2);
  // The initialisation and the step take over the id of the node before
  // them in the chain.
  EXPECT_EQ(init->asmId, loop->node->asmId);
  EXPECT_EQ(step->asmId, init->asmId);
}

TEST(Loop, ProgramGraphOfARunTimeFor) {
  CompilerTestBed bed;
  const Compiler::Result loop = bed.runLast("var x;\nfor (x = 1; x; x = 0) { x = 2; }");
  const std::vector<Element>& elements = bed.compiler.programGraph.getElements();
  const auto element = std::find_if(elements.begin(), elements.end(),
                                    [](const Element& e) { return e.code == "for (x = 1; x; x = 0)"; });
  ASSERT_NE(element, elements.end());
  EXPECT_EQ(element->type, ELEMENT_COND);
  EXPECT_EQ(element->scope, "global");
  // The initialisation and the step gave their elements up to the loop's.
  EXPECT_EQ(std::count_if(elements.begin(), elements.end(),
                          [](const Element& e) { return e.code == "x = 1" || e.code == "x = 0"; }),
            0);
  Strings fromLoop;
  for (const Link& link : bed.compiler.programGraph.getLinks()) {
    if (link.source == element->id) {
      fromLoop.push_back(link.label);
    }
  }
  EXPECT_EQ(fromLoop, (Strings{"true"}));
  ASSERT_FALSE(bed.compiler.programGraph.getOpenLinks().empty());
  EXPECT_EQ(bed.compiler.programGraph.getOpenLinks().back().label, "false");
  EXPECT_EQ(loop->elementId, element->id);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(loop->asmList[i].elementId, element->id) << i;
  }
  EXPECT_EQ(loop->asmList[8].elementId, -1);
}

TEST(Loop, CompileTimePassesOnACvarCondition) {
  struct Case {
    const char* source;
    Strings entries;
  };
  const Case cases[] = {
      // One pass each: the condition is 0 after it. The for loop's labels go.
      {"var x;\ncvar c = 3;\nfor (; c; c = 0) { x = 1; }", {"addi R1, R0, 1", "[setvar]"}},
      {"var x;\ncvar c = 3;\nwhile (c) { x = 1; c = 0; }", {"while0:", "addi R1, R0, 1", "[setvar]"}},
      // A do-while whose condition is false after the first pass compiles
      // the body once.
      {"var x;\ncvar c = 1;\ndo { x = 1; c = 0; } while (c);",
       {"do0:", "addi R1, R0, 1", "[setvar]", "while1:"}},
      // 0.5 is not 0 but truncates to 0: a for loop runs, a while loop does not.
      {"var x;\ncvar h = 0.5;\nfor (; h; h = 0) { x = 1; }", {"addi R1, R0, 1", "[setvar]"}},
      {"var x;\ncvar h = 0.5;\nwhile (h) { x = 1; h = 0; }", {"while0:"}},
      {"var x;\ncvar h = 0;\nfor (; h; ) { x = 1; }", {}},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const Compiler::Result loop = bed.runLast(c.source);
    EXPECT_EQ(listing(loop), c.entries) << c.source;
    EXPECT_TRUE(bed.compiler.messages.empty()) << c.source << ": " << messageTexts(bed.compiler).front();
    EXPECT_TRUE(graphRecords(bed.compiler)) << c.source;
  }
}

// Each pass has its own scope: a declaration in the body is made anew per
// pass, an assignment to a cvar outside the body carries over.
TEST(Loop, PassesDeclareAnewAndKeepOuterCvars) {
  CompilerTestBed bed;
  bed.config.maxUnrollIterations = 10;
  const Compiler::Result loop = bed.runLast("cvar c = 1;\ncvar k;\nwhile (c) { cvar d = 5; k = d; c = 0; }");
  EXPECT_TRUE(bed.compiler.messages.empty()) << messageTexts(bed.compiler).front();
  EXPECT_DOUBLE_EQ(bed.scope->getCvar("k", true).value.toDouble(), 5);
  // The pass scopes are gone with their passes.
  const Compiler::Scope& whileScope = bed.scope->children.back();
  EXPECT_EQ(whileScope->name, "global:while");
  EXPECT_TRUE(whileScope->children.empty());
}

// With the limit at 10, an endless loop compiles 11 passes cleanly and
// reports the error with the 12th; the do-while's first pass is not counted.
TEST(Loop, UnrollingLimit) {
  const std::string limitError =
      "error 3: too many iterations to unroll this loop, use a const variable for infinite loop or a var "
      "variable for this many iterations";
  struct Case {
    const char* source;
    size_t passes;
  };
  const Case cases[] = {
      {"var x;\ncvar c = 1;\nfor (; c; ) { x = 7; }", 12},
      {"var x;\ncvar c = 1;\nwhile (c) { x = 7; }", 12},
      {"var x;\ncvar c = 1;\ndo { x = 7; } while (c);", 13},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    bed.config.maxUnrollIterations = 10;
    const Compiler::Result loop = bed.runLast(c.source);
    EXPECT_EQ(occurrences(listing(loop), "addi R1, R0, 7"), c.passes) << c.source;
    EXPECT_EQ(messageTexts(bed.compiler), (Strings{limitError})) << c.source;
    EXPECT_TRUE(graphRecords(bed.compiler)) << c.source;
  }
}

TEST(Loop, RunTimeLoopsRefuseChangesOfCompileTimeVariables) {
  struct Case {
    const char* source;
    Strings messages;
  };
  const Case cases[] = {
      {"var x = 0;\nconst k = 1;\nwhile (x) {\nk = 2;\n}",
       {"error 4: can't modify a const variable depending on a var"}},
      {"var x = 0;\ncvar k = 1;\nfor (; x; ) {\nk = 2;\n}",
       {"error 4: can't modify a cvar variable depending on a var"}},
      {"var x = 0;\ncvar k = 1;\ndo {\nk = 2;\n} while (x);",
       {"error 4: can't modify a cvar variable depending on a var"}},
      // A cvar declared in the body belongs to the loop and may change.
      {"var x = 0;\nwhile (x) {\ncvar k = 1;\nk = 2;\n}", {}},
      {"var x = 0;\nwhile (x) {\nbreak;\nx = 1;\n}", {"error 3: break statement is not supported"}},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    bed.run(c.source);
    EXPECT_EQ(messageTexts(bed.compiler), c.messages) << c.source;
  }
}

TEST(Loop, ConditionsThatAreNoValue) {
  struct Case {
    const char* source;
    Strings messages;
  };
  const Case cases[] = {
      {"for (;;) {}", {"error 1: no valid argument for branch command"}},
      {"string s = \"a\";\nwhile (s) {}", {"error 2: no valid argument for branch command"}},
      {"string s = \"a\";\ndo {} while (s);", {"error 2: no valid argument for branch command"}},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const Compiler::Result loop = bed.runLast(c.source);
    EXPECT_EQ(messageTexts(bed.compiler), c.messages) << c.source;
    EXPECT_EQ(occurrences(listing(loop), "[loop]"), 1u) << c.source;
  }
}

// A condition that yields nothing (here: the compilation was cancelled)
// ends the loop where it stands.
TEST(Loop, ConditionsThatYieldNothing) {
  struct Case {
    const char* source;
    Strings entries;
    Strings messages;
  };
  const Case cases[] = {
      {"var x;\ncvar stop = 1;\nwhile (x) {}", {}, {"error 2: while expects a var or const argument"}},
      {"var x;\ncvar stop = 1;\ndo {} while (x);",
       {"do0:"},
       {"error 2: do/while expects a var or const argument"}},
      // After a pass: the while reports at its condition's line, the for
      // loop stops without a word (a missing condition is a run-time loop).
      {"var x;\ncvar stop = 0;\ncvar c = 1;\nwhile (c\n) { x = 1; stop = 1; }",
       {"while0:", "addi R1, R0, 1", "[setvar]"},
       {"error 4: while expects a var or const argument"}},
      // The do-while's first pass is followed by its condition as it is.
      {"var x;\ncvar stop = 0;\ncvar c = 1;\ndo { x = 1; stop = 1; } while (c);",
       {"do0:", "addi R1, R0, 1", "[setvar]", "while1:"},
       {}},
      {"var x;\ncvar stop = 0;\ncvar c = 0;\ndo { x = 1; stop = c; } while (c = 1);",
       {"do0:", "addi R1, R0, 1", "[setvar]", "while1:", "addi R1, R0, 1", "[setvar]"},
       {"error 4: do/while expects a var or const argument"}},
      {"var x;\ncvar stop = 0;\ncvar c = 1;\nfor (; c; ) { x = 1; stop = 1; }",
       {"addi R1, R0, 1", "[setvar]"},
       {}},
      // The unrolling stops with its first cancelled pass.
      {"cvar stop = 0;\nrepeat (100000) { stop = 1; }", {}, {}},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const Expression::Ptr_t tree = bed.compiler.parse(c.source);
    const Expression::Ptr_t loop = tree->children.back();
    tree->children.pop_back();
    bed.compiler.evaluate(tree, bed.scope);
    const auto cancel = std::make_shared<CancelOnStop>(*bed.scope);
    bed.compiler.cancelCallback = cancel;
    const Compiler::Result result = bed.compiler.evalCommand(loop, bed.scope);
    EXPECT_EQ(listing(result), c.entries) << c.source;
    EXPECT_EQ(messageTexts(bed.compiler), c.messages) << c.source;
    EXPECT_LT(cancel->queries, 20) << c.source;
  }
}
