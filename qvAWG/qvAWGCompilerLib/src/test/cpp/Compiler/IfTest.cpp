/*
 * Pins down what the compiler makes of if, if/else and case labels. A short source goes through a
 * CompilerTestBed, and the tests then compare the last statement's result (entries, placement
 * node, element ids) with what the run left in the bed: messages, scopes and the program graph.
 * Run-time conditions must give jumps around the bodies, while constant ones must leave just the
 * chosen body and flag the dead link. The case label test skips the parser and hands nodes it
 * built itself to the compiler.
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

/// The element of that kind recorded last.
const Element* lastElement(const ProgramGraph& graph, int32_t type) {
  const std::vector<Element>& elements = graph.getElements();
  for (auto element = elements.rbegin(); element != elements.rend(); ++element) {
    if (element->type == type) {
      return &*element;
    }
  }
  // Null means that no element of the kind was recorded, so tests that read through the pointer
  // assert it first.
  return nullptr;
}

/// "label/flags" of every link leaving the element, open or closed.
Strings linksFrom(const ProgramGraph& graph, int32_t source) {
  Strings links;
  // Addresses are taken here, so both getters have to return references to lists of one type.
  for (const auto* list : {&graph.getLinks(), &graph.getOpenLinks()}) {
    for (const Link& link : *list) {
      if (link.source == source) {
        links.push_back(link.label + "/" + std::to_string(link.flags));
      }
    }
  }
  // Sorting makes the result independent of recording order and of which list held a link:
  // "false/..." comes before "true/..." in the expectations.
  std::sort(links.begin(), links.end());
  return links;
}

const char* const declarations = "var x = 1; var y = 2; cvar k = 0;\n";

} // namespace

// x is R1 and y R2.
TEST(If, VarConditionJumpsAroundTheBody) {
  CompilerTestBed bed;
  // R3 becomes x - 4, which is above 0 exactly when x < 5 is false. With x = 5, R3 is 1, the jump
  // to false1 leaves R4 at 0, and brz R4 skips the body. With x = 4, R3 is 0, R4 becomes 1 and the
  // body runs.
  const Compiler::Result statement = bed.runLast(std::string(declarations) + "if (x < 5) {\n  y = 3;\n}");
  // The end label is drawn before the condition's.
  EXPECT_EQ(listing(statement),
            (Strings{"addi R3, R1, -4", "addi R4, R0, 0", "brgz R3, false1", "addi R4, R0, 1",
                     "false1:", "brz R4, end0", "if2:", "addi R2, R0, 3", "[setvar]", "end0:"}));
  EXPECT_EQ(statement->text, "if (x < 5)");
  EXPECT_TRUE(statement->values.empty());
  EXPECT_FALSE(statement->returned);
  ASSERT_TRUE(statement->node);
  // Entry 8 is the body's [setvar]: without an else the statement's node is the body's own, with
  // no branch node above it.
  EXPECT_EQ(statement->node, statement->asmList[8].node);

  const Element* decision = lastElement(bed.compiler.programGraph, ELEMENT_COND);
  const Element* join = lastElement(bed.compiler.programGraph, ELEMENT_JOIN);
  ASSERT_TRUE(decision && join);
  EXPECT_EQ(decision->code, "if (x < 5)");
  EXPECT_EQ(decision->lineNr, 2);
  EXPECT_EQ(join->lineNr, 0);
  EXPECT_EQ(statement->elementId, decision->id);
  // Entries 0 to 4 compute the condition and must belong to the decision, while the end label, the
  // last entry, belongs to the join.
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(statement->asmList[i].elementId, decision->id) << i;
  }
  EXPECT_EQ(statement->asmList.back().elementId, join->id);
  // Flag 0 on both links: neither side is ruled out when the condition is a var.
  EXPECT_EQ(linksFrom(bed.compiler.programGraph, decision->id), (Strings{"false/0", "true/0"}));
  // The condition's own element gives way to the decision.
  for (const Element& element : bed.compiler.programGraph.getElements()) {
    EXPECT_NE(element.code, "x < 5");
  }

  // The body runs conditionally: its scope is a branch.
  const auto ifScope = std::find_if(bed.scope->children.begin(), bed.scope->children.end(),
                                    [](const auto& child) { return child->name == "global:if"; });
  ASSERT_NE(ifScope, bed.scope->children.end());
  EXPECT_EQ((*ifScope)->scopeKind, SCOPE_KIND_BRANCH);
}

TEST(If, ConstantConditionsPickTheBodyWhileCompiling) {
  struct Case {
    const char* condition;
    Strings entries;
    // In the form that linksFrom gives; flag 1 marks the side that is not taken.
    Strings links;
  };
  // 0.5 counts as false just like 0, so a plain comparison with 0 would choose the wrong body. k
  // is 0, and k + 2 gives 2, which is true.
  const Case cases[] = {
      {"0", {}, {"false/0", "true/1"}},
      {"0.5", {}, {"false/0", "true/1"}},
      {"k", {}, {"false/0", "true/1"}},
      {"1", {"addi R2, R0, 3", "[setvar]"}, {"false/1", "true/0"}},
      {"k + 2", {"addi R2, R0, 3", "[setvar]"}, {"false/1", "true/0"}},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const Compiler::Result statement =
        bed.runLast(std::string(declarations) + "if (" + c.condition + ") {\n  y = 3;\n}");
    EXPECT_EQ(listing(statement), c.entries) << c.condition;
    const Element* decision = lastElement(bed.compiler.programGraph, ELEMENT_COND);
    ASSERT_TRUE(decision);
    EXPECT_EQ(linksFrom(bed.compiler.programGraph, decision->id), c.links) << c.condition;
    // A placement node exists exactly when the body was compiled, so a skipped if has to be
    // handled as a null node.
    EXPECT_EQ(static_cast<bool>(statement->node), !c.entries.empty()) << c.condition;
    EXPECT_TRUE(bed.compiler.messages.empty()) << c.condition;
  }
  // A taken body's compile-time changes stay; a body not taken is not compiled.
  CompilerTestBed bed;
  // Compiling x / 2 would report an error, so the empty message list below proves that the second
  // body was skipped, and k stays 4 instead of becoming 5.
  bed.runLast(std::string(declarations) + "if (1) { k = 4; }\nif (0) { k = 5; x / 2; }");
  EXPECT_TRUE(bed.scope->getCvar("k", true).value == Value(4.0));
  EXPECT_TRUE(bed.compiler.messages.empty());
}

TEST(If, ConditionsThatAreNoValue) {
  CompilerTestBed bed;
  bed.bindWave("w", 8);
  const Compiler::Result statement = bed.runLast("var y = 1;\nif (\"a\") {\n  y = 3;\n}\nif (w) y = 4;");
  EXPECT_TRUE(statement->asmList.empty());
  EXPECT_EQ(messageTexts(bed.compiler), (Strings{"error 2: if expects a var or const argument",
                                                 "error 5: if expects a var or const argument"}));
  // The graph is closed even so.
  EXPECT_TRUE(lastElement(bed.compiler.programGraph, ELEMENT_JOIN));
}

TEST(IfElse, VarConditionPutsBothBranchesBehindABranchNode) {
  CompilerTestBed bed;
  const Compiler::Result statement =
      bed.runLast(std::string(declarations) + "if (x) {\n  y = 3;\n} else {\n  y = 4;\n}");
  // x is tested directly in R1, with no comparison code. R0 reads as 0, so "brz R0, end2" is an
  // unconditional jump; without it the true branch would run on into else1.
  EXPECT_EQ(listing(statement), (Strings{"[branch]", "brz R1, else1", "if0:", "addi R2, R0, 3", "[setvar]",
                                         "brz R0, end2", "else1:", "addi R2, R0, 4", "[setvar]", "end2:"}));
  ASSERT_TRUE(statement->node);
  EXPECT_EQ(statement->node, statement->asmList[0].node);
  // Entries 4 and 8 are the two [setvar] entries: the true side comes first in branches, then the
  // false side.
  EXPECT_EQ(statement->node->branches,
            (std::vector<NodePtr>{statement->asmList[4].node, statement->asmList[8].node}));
  for (const NodePtr& alternative : statement->node->branches) {
    EXPECT_EQ(alternative->parent.lock(), statement->node);
  }
  // The jump over the false branch is at the condition's line.
  EXPECT_EQ(statement->asmList[5].line, 2);

  const Element* decision = lastElement(bed.compiler.programGraph, ELEMENT_COND);
  const Element* join = lastElement(bed.compiler.programGraph, ELEMENT_JOIN);
  ASSERT_TRUE(decision && join);
  EXPECT_EQ(statement->asmList[0].elementId, decision->id);
  EXPECT_EQ(statement->asmList[1].elementId, decision->id);
  EXPECT_EQ(statement->asmList.back().elementId, join->id);
  EXPECT_EQ(linksFrom(bed.compiler.programGraph, decision->id), (Strings{"false/0", "true/0"}));
  // Unlike an if without else, which has one scope, each side here gets a scope of its own.
  for (const char* name : {"global:if-true", "global:if-false"}) {
    const auto scope = std::find_if(bed.scope->children.begin(), bed.scope->children.end(),
                                    [name](const auto& child) { return child->name == name; });
    ASSERT_NE(scope, bed.scope->children.end()) << name;
    EXPECT_EQ((*scope)->scopeKind, SCOPE_KIND_BRANCH) << name;
  }
}

TEST(IfElse, ConstantConditionsCompileOnlyTheChosenBranch) {
  const char* const multiply = "error 3: can't multiply a var and a var variable";
  const char* const divide = "error 7: division is not supported for var, only for const";
  struct Case {
    const char* condition;
    Strings entries;
    // What k must hold afterwards: 7 from the true branch or 8 from the else branch.
    double k;
    const char* deadLink;
    Strings messages;
  };
  // The branch not taken is compiled first: its errors count, its changes
  // of compile-time values do not.
  const Case cases[] = {
      {"k + 1", {"addi R2, R0, 3", "[setvar]"}, 7, "false/1", {divide, multiply}},
      {"k", {"addi R2, R0, 4", "[setvar]"}, 8, "true/1", {multiply, divide}},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const Compiler::Result statement =
        bed.runLast(std::string(declarations) + "if (" + c.condition +
                    ") {\n  y = 3; x * x;\n  k = 7;\n} else {\n  y = 4;\n  x / 2; k = 8;\n}");
    EXPECT_EQ(listing(statement), c.entries) << c.condition;
    ASSERT_TRUE(statement->node) << c.condition;
    // With a constant condition there is no branch node; the node is that of the chosen body's
    // [setvar].
    EXPECT_EQ(statement->node, statement->asmList.back().node);
    EXPECT_EQ(messageTexts(bed.compiler), c.messages) << c.condition;
    EXPECT_TRUE(bed.scope->getCvar("k", true).value == Value(c.k)) << c.condition;
    // A scope left locked would let later reads of variables without a value pass unreported.
    EXPECT_FALSE(bed.scope->locked);
    const Element* decision = lastElement(bed.compiler.programGraph, ELEMENT_COND);
    ASSERT_TRUE(decision);
    const Strings links = linksFrom(bed.compiler.programGraph, decision->id);
    EXPECT_NE(std::find(links.begin(), links.end(), c.deadLink), links.end()) << c.condition;
  }
}

TEST(IfElse, ConditionsThatAreNoValue) {
  CompilerTestBed bed;
  const Compiler::Result statement = bed.runLast("var y = 1;\n\nif (\"a\") y = 3; else y = 4;");
  EXPECT_TRUE(statement->asmList.empty());
  EXPECT_EQ(messageTexts(bed.compiler), (Strings{"error 3: if expects a var or const argument"}));
}

TEST(CaseLabel, ValuesMustBeNaturalConstants) {
  CompilerTestBed bed;
  bed.scope->addCvar("c", VALUE_KIND_NONE, 1.0);
  const Element decision(ELEMENT_COND, "switch (x)", "global", 1);
  // A null value builds a case node without a child, which is the default label. The line has to
  // be set before the value is moved into the node, and it is the one the warning reports.
  const auto label = [&](Expression::Owned value) {
    if (value) {
      value->line = 4;
    }
    Expression::Ptr_t node = value ? makeCommand(eCASE, std::move(value)) : makeCommand(eCASE);
    return bed.compiler.evalCaseLabel(node, bed.scope, decision);
  };
  const Compiler::Result rounded = label(makeNumber(2.5));
  // The rounding to 2 appears in the message alone; the label's value is still 2.5.
  EXPECT_TRUE(rounded->getValue() == Value(2.5));
  EXPECT_EQ(messageTexts(bed.compiler),
            (Strings{"warning 4: case should be a natural number, gets rounded from 2.5 to 2"}));
  const Compiler::Result whole = label(makeNumber(3));
  EXPECT_TRUE(whole->getValue() == Value(3.0));
  const Compiler::Result fallback = label(nullptr);
  EXPECT_TRUE(fallback->values.empty());
  // Each label opens its own path from the switch's decision.
  ASSERT_EQ(bed.compiler.programGraph.getOpenLinks().size(), 3u);
  for (const Link& link : bed.compiler.programGraph.getOpenLinks()) {
    EXPECT_EQ(link.source, decision.id);
  }
  // The one message is the rounding warning from above, so neither 3 nor the default label added
  // another.
  EXPECT_EQ(bed.compiler.messages.size(), 1u);

  // Refused labels throw instead of adding a message, so a call that returns is itself the
  // failure.
  try {
    label(makeNumber(-1));
    ADD_FAILURE() << "a negative case was taken";
  } catch (const CompilerException& error) {
    EXPECT_STREQ(error.what(), "case has to be a positive natural number, -1 not valid");
  }
  try {
    // c holds 1, which would be a valid number; it is refused for being a cvar, not for its value.
    label(makeVariable("c"));
    ADD_FAILURE() << "a cvar case was taken";
  } catch (const CompilerException& error) {
    EXPECT_STREQ(error.what(), "case needs to be a const");
  }
}
