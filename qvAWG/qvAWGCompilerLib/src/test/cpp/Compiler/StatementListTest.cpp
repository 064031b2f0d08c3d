/*
 * Runs short sequences through the compiler test bed and compares the assembly listing, the source
 * text, the node chain and the messages that come back. Some tests compile source text; others
 * build expression trees by hand to reach shapes such as a value node inside a statement list, and
 * pass them straight to the evaluation methods. Messages pile up in the bed's compiler during a
 * test, so the checks on them depend on what ran before in the same test.
 */
#include "CompilerTestSupport.hpp"

#include "Compiler/CompilerExceptions.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace vextro;
using vextro::testing::CompilerTestBed;
using vextro::testing::listing;
using vextro::testing::messageTexts;

using Strings = std::vector<std::string>;

namespace {

// Turns a thrown CompilerException into its text so that it can be compared; an exception of
// another type passes through and fails the test.
std::string compilerError(const std::function<void()>& call) {
  try {
    call();
  } catch (const CompilerException& error) {
    return error.what();
  }
  return "no error";
}

} // namespace

TEST(StatementList, StatementsInOrderWithTheirNodesChained) {
  CompilerTestBed bed;
  const Compiler::Result program = bed.run("var x;\nx = 1;\n{ x = 2; }\nx = 3;");
  EXPECT_EQ(listing(program), (Strings{"addi R1, R0, 1", "[setvar]", "addi R1, R0, 2", "[setvar]",
                                       "addi R1, R0, 3", "[setvar]"}));
  EXPECT_EQ(program->text, "x, x = 1, x = 2, x = 3");
  ASSERT_TRUE(program->node);
  // The listing alternates "addi" and "[setvar]", so entries 1, 3 and 5 are the three assignments.
  // The chain must link exactly their nodes, and the one inside the braces is chained like the
  // others.
  EXPECT_EQ(program->node, program->asmList[1].node);
  ASSERT_TRUE(program->node->next);
  EXPECT_EQ(program->node->next, program->asmList[3].node);
  EXPECT_EQ(program->node->next->next, program->asmList[5].node);
  // The back link has to be locked before use: it does not own the node, while next does keep its
  // successor reachable.
  EXPECT_EQ(program->node->next->next->parent.lock(), program->node->next);
  EXPECT_EQ(program->node->next->next->next, nullptr);
  EXPECT_EQ(program->asmList[4].line, 4);
  EXPECT_TRUE(bed.compiler.messages.empty());

  Expression::Ptr_t empty(makeStmtList(nullptr, nullptr));
  empty->children.clear();
  const Compiler::Result nothing = bed.compiler.evalStatementList(empty, bed.scope);
  EXPECT_TRUE(nothing->asmList.empty());
  EXPECT_TRUE(nothing->text.empty());
  EXPECT_TRUE(bed.compiler.messages.empty());
}

// A lone ";" (after a block, say) is an empty statement: the statements
// after it are compiled.
TEST(StatementList, EmptyStatementsCompileToNothing) {
  CompilerTestBed bed;
  const Compiler::Result program = bed.run("var x;\n{ x = 1; };\n;; x = 2;");
  EXPECT_EQ(listing(program), (Strings{"addi R1, R0, 1", "[setvar]", "addi R1, R0, 2", "[setvar]"}));
  EXPECT_EQ(program->text, "x, x = 1, x = 2");
  EXPECT_TRUE(bed.compiler.messages.empty());
}

TEST(StatementList, NodesThatAreNoStatements) {
  CompilerTestBed bed;
  for (const auto& [node, name] :
       {std::pair{Expression::Ptr_t(makeNumber(1)), "eVALUE"},
        std::pair{Expression::Ptr_t(makeArray(makeVariable("w"), makeNumber(1))), "eARRAY"},
        std::pair{Expression::Ptr_t(makeArgList(makeNumber(1), makeNumber(2))), "eARGLIST"}}) {
    Expression::Ptr_t list(makeStmtList(makeVariable("x"), nullptr));
    // Child 0 is replaced after construction, so evalStatementList meets the foreign node
    // directly.
    list->children[0] = node;
    EXPECT_EQ(compilerError([&] { bed.compiler.evalStatementList(list, bed.scope); }),
              std::string("Internal compiler error: type ") + name +
                  " should never appear in a statement list.");
  }
  // A null statement gives a null result and does not throw.
  EXPECT_EQ(bed.compiler.evalStatement(nullptr, bed.scope), nullptr);
}

TEST(Command, RefusedCommandsAndCommandsOfNoKind) {
  CompilerTestBed bed;
  // The assignment between the two refused commands still yields its code, so such an error does
  // not stop the statements after it.
  const Compiler::Result program = bed.run("var x;\nbreak;\nx = 1;\ncontinue;");
  EXPECT_EQ(listing(program), (Strings{"addi R1, R0, 1", "[setvar]"}));
  Expression::Ptr_t noCommand(makeCommand(eNOCMD));
  noCommand->line = 9;
  // The two hand-made commands below add a single message between them. It carries 6, the current
  // line set here, and not the 9 stored in the node.
  bed.compiler.setCurrentLine(6);
  EXPECT_TRUE(bed.compiler.evalCommand(noCommand, bed.scope)->asmList.empty());
  Expression::Ptr_t unknown(makeCommand(17));
  EXPECT_TRUE(bed.compiler.evalCommand(unknown, bed.scope)->values.empty());
  EXPECT_EQ(messageTexts(bed.compiler),
            (Strings{"error 2: break statement is not supported",
                     "error 4: continue statement is not supported", "error 6: expected a command"}));

  Expression::Ptr_t orphan(makeCase(makeNumber(1), makeVariable("x")));
  EXPECT_EQ(compilerError([&] { bed.compiler.evaluate(orphan, bed.scope); }),
            "case should only be called out of a switch statment");
}

TEST(ArgumentList, OneValuePerArgumentAndTheirCodeInOrder) {
  CompilerTestBed bed;
  bed.run("var a = 1; var b = 2;");
  // The call is just parsed; child 1, its argument list, is evaluated on its own, so f itself is
  // not compiled.
  const Expression::Ptr_t call = bed.compiler.parse("f(a, 2, b << 1);");
  const Compiler::Result arguments = bed.compiler.evaluate(call->children.at(1), bed.scope);
  // With a in R1 and b in R2, the shift first copies b to R3 and works there, which leaves b
  // unchanged. The variable a and the constant 2 need no code.
  EXPECT_EQ(listing(arguments), (Strings{"addi R3, R2, 0", "ssl R3, R3"}));
  ASSERT_EQ(arguments->values.size(), 3u);
  EXPECT_EQ(arguments->values[0].reg, 1);
  EXPECT_EQ(arguments->values[1].varType, VAR_TYPE_CONST);
  EXPECT_EQ(arguments->values[2].reg, 3);
  EXPECT_EQ(arguments->text, "a, 2, b << 1");

  // The list holds a missing argument between a and b. Evaluation keeps what came before the gap
  // and drops b after it, with a warning and no exception.
  Expression::Ptr_t broken(makeArgList(makeVariable("a"), nullptr));
  broken->children.push_back(Expression::Ptr_t(makeVariable("b")));
  const Compiler::Result first = bed.compiler.evalArgumentList(broken, bed.scope);
  ASSERT_EQ(first->values.size(), 1u);
  EXPECT_EQ(first->text, "a");
  EXPECT_EQ(messageTexts(bed.compiler), (Strings{"warning 1: broken or empty argument list detected"}));

  Expression::Ptr_t nested(
      makeArgList(makeVariable("a"), makeStmtList(makeVariable("a"), makeVariable("b"))));
  EXPECT_EQ(compilerError([&] { bed.compiler.evalArgumentList(nested, bed.scope); }),
            "Internal compiler error: type eSTMTLIST should never appear in an argument list.");
}
