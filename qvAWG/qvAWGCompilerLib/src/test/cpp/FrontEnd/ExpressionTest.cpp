/*
 * Checks the syntax tree's building blocks: the name functions, the factories that build nodes,
 * and clone. Most cases build small trees directly by moving owned nodes into factories, then look
 * at child positions, since consumers find operands by index and empty entries therefore have to
 * stay in place. The last two cases parse real program text to get trees in which two parents
 * share children, and check what is shared and what a clone separates.
 */
#include "FrontEnd/Expression.hpp"
#include "FrontEnd/ParserState.hpp"
#include "FrontEnd/VarType.hpp"
#include "FrontEndTestSupport.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

using namespace vextro;

namespace {

// Collects node addresses. A node reachable through two parents is entered once, because the set
// holds pointers, although its subtree is walked again. Empty children are skipped.
void collectExpressionNodes(const Expression::Ptr_t& node, std::set<const Expression*>& nodes) {
  if (node) {
    nodes.insert(node.get());
    for (const auto& child : node->children) {
      collectExpressionNodes(child, nodes);
    }
  }
}

Expression::Owned variableNamed(const char* name) {
  return makeVariable(name);
}

} // namespace

TEST(Expression, NameFunctions) {
  struct Case {
    int code;
    std::string type;
    std::string op;
    std::string command;
  };
  // One integer is passed to three independent name functions, whose ranges end at different
  // codes: 13 has no type name but is still "++" and "ePOS", and 17 has an operator but no
  // command. A code outside a function's range, negative ones included, gives an empty string.
  const std::vector<Case> cases = {
      {0, "eCOMMAND", "+", "eIF"},
      {1, "eFUNCTION", "-", "eIFELSE"},
      {4, "eOPERATOR", "%", "eFOR"},
      {5, "eARRAY", ">>", "eWHILE"},
      {6, "eARGLIST", "<<", "eDOWHILE"},
      {9, "eSTMTLIST", "<=", "eCONTINUE"},
      {12, "eVALUE", "!=", "eNEG"},
      {13, "", "++", "ePOS"},
      {16, "", "|", "eNOCMD"},
      {17, "", "^", ""},
      {18, "", "&&", ""},
      {20, "", "=", ""},
      {21, "", "", ""},
      {22, "", "", ""},
      {-1, "", "", ""},
      {INT_MIN, "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expressionTypeToString(c.code), c.type) << c.code;
    EXPECT_EQ(operatorToString(c.code), c.op) << c.code;
    EXPECT_EQ(commandTypeToString(c.code), c.command) << c.code;
  }
}

TEST(Expression, FactoriesSetDefaultsAndStampTheCurrentLine) {
  // Puts the line counter back to 1, which is the line the number node is expected to carry below.
  resetParser();
  const Expression::Owned number = makeNumber(2.5);
  EXPECT_EQ(number->type, eVALUE);
  EXPECT_EQ(number->value, 2.5);
  EXPECT_EQ(number->role, ROLE_VALUE);
  EXPECT_EQ(number->varType, VAR_TYPE_NOTYPE);
  EXPECT_EQ(number->operatorType, OP_NONE);
  EXPECT_EQ(number->commandType, eNOCMD);
  EXPECT_EQ(number->direction, DIRECTION_INOUT);
  EXPECT_EQ(number->line, 1);

  const Expression::Owned text = makeString("\"a\"");
  EXPECT_EQ(text->name, "\"a\"");
  EXPECT_EQ(text->varType, VAR_TYPE_STRING);
  EXPECT_EQ(text->role, ROLE_VALUE);

  // A call without arguments still has two children, the second one empty, so the argument
  // position exists either way.
  const Expression::Owned call = makeFunctionCall(variableNamed("f"), nullptr);
  EXPECT_EQ(call->role, ROLE_VALUE);
  ASSERT_EQ(call->children.size(), 2u);
  EXPECT_FALSE(call->children[1]);

  // The condition is passed first but stored second: the arguments c, s become the children s, c,
  // in the order a do-while runs them.
  const Expression::Owned loop = makeDoWhile(variableNamed("c"), variableNamed("s"));
  EXPECT_EQ(loop->children[0]->name, "s");
  EXPECT_EQ(loop->children[1]->name, "c");

  const Expression::Owned stop = makeCommand(eBREAK);
  EXPECT_TRUE(stop->children.empty());
  // An explicit null operand is not the same as no operand: it adds one empty child, while the
  // call with the command alone adds none.
  EXPECT_EQ(makeCommand(eRETURN, nullptr)->children.size(), 1u);
}

TEST(Expression, ListsGrowOnlyFromAListOfTheirOwnType) {
  Expression::Owned list = makeArgList(variableNamed("a"), variableNamed("b"));
  // The raw address is kept because the list is moved into the next call. Getting the same address
  // back shows that the list was extended in place and not wrapped in a new one.
  Expression* const first = list.get();
  list = makeArgList(std::move(list), nullptr);
  EXPECT_EQ(list.get(), first);
  ASSERT_EQ(list->children.size(), 3u);
  EXPECT_FALSE(list->children[2]);

  // A list of another type becomes the first entry of a new list.
  Expression::Owned statements = makeStmtList(std::move(list), variableNamed("c"));
  EXPECT_EQ(statements->type, eSTMTLIST);
  ASSERT_EQ(statements->children.size(), 2u);
  EXPECT_EQ(statements->children[0]->type, eARGLIST);
  // Two missing entries are still entries, so the new list has two empty children.
  EXPECT_EQ(makeStmtList(nullptr, nullptr)->children.size(), 2u);
}

TEST(Expression, ApplyTypeGivesEveryDeclaratorTheType) {
  // Two declarators, "a = 1" and "b[]", cover an initialised and an array declaration.
  Expression::Owned declarators = makeDeclList(makeOperator(variableNamed("a"), makeNumber(1), OP_ASSIGN),
                                               makeArray(variableNamed("b"), nullptr));
  const Expression::Owned typed = applyType(std::move(declarators), makeVarType(VAR_TYPE_CVAR));
  // The type goes to the direct children of the list. Neither the list itself nor the name a
  // beneath the assignment receives it, so a reader of the tree has to take the type from the
  // declarator node.
  EXPECT_EQ(typed->varType, VAR_TYPE_NOTYPE);
  EXPECT_EQ(typed->children[0]->varType, VAR_TYPE_CVAR);
  EXPECT_EQ(typed->children[0]->children[0]->varType, VAR_TYPE_NOTYPE);
  EXPECT_EQ(typed->children[1]->varType, VAR_TYPE_CVAR);

  // Without declarators or type the result is still a node, a variable type of VAR_TYPE_NOTYPE, so
  // callers need not expect null here.
  const Expression::Owned untyped = applyType(nullptr, nullptr);
  EXPECT_EQ(untyped->type, eVARIABLETYPE);
  EXPECT_EQ(untyped->varType, VAR_TYPE_NOTYPE);
}

TEST(Expression, MakeFunctionMovesTheParametersOutOfTheHeader) {
  Expression::Owned header = makeFunctionCall(variableNamed("f"), variableNamed("a"));
  // Taken before the move, to show below that the same header node ends up in the function.
  Expression* const headerNode = header.get();
  const Expression::Owned function =
      makeFunction(std::move(header), makeCommand(eRETURN), makeVarType(VAR_TYPE_VOID));
  // The four positions are header, parameters, body and return type. The header arrives with name
  // and argument list and keeps just the name, so the parameters have a single owner.
  ASSERT_EQ(function->children.size(), 4u);
  EXPECT_EQ(function->children[0].get(), headerNode);
  ASSERT_EQ(headerNode->children.size(), 1u);
  EXPECT_EQ(headerNode->children[0]->name, "f");
  EXPECT_EQ(function->children[1]->name, "a");
  EXPECT_EQ(function->children[2]->commandType, eRETURN);
  EXPECT_EQ(function->children[3]->varType, VAR_TYPE_VOID);

  // Missing parameters and a missing body leave their positions empty, which keeps the return type
  // at index 3.
  const Expression::Owned bare =
      makeFunction(makeFunctionCall(variableNamed("g"), nullptr), nullptr, makeVarType(VAR_TYPE_VAR));
  ASSERT_EQ(bare->children.size(), 4u);
  EXPECT_FALSE(bare->children[1]);
  EXPECT_FALSE(bare->children[2]);
}

TEST(Expression, CompoundAssignmentSharesTheTargetsChildren) {
  // The statement is built as x[i] = x[i] + 1. The two x[i] nodes are distinct, but their children
  // are the very same nodes, so changing the index below one side changes it below the other too.
  const auto parsed = vextro::testing::parseProgram("x[i] += 1;");
  ASSERT_EQ(parsed.status, 0);
  const Expression::Ptr_t& assignment = parsed.root;
  ASSERT_EQ(assignment->operatorType, OP_ASSIGN);
  const Expression::Ptr_t& targetCopy = assignment->children[0];
  const Expression::Ptr_t& addition = assignment->children[1];
  ASSERT_EQ(addition->operatorType, OP_ADD);
  const Expression::Ptr_t& target = addition->children[0];
  EXPECT_NE(targetCopy, target);
  EXPECT_EQ(targetCopy->children[0], target->children[0]);
  EXPECT_EQ(targetCopy->children[1], target->children[1]);
  // Separate nodes are needed because the two sides differ in their own fields: the left side of
  // the assignment is INOUT with ROLE_NONE, the operand of the addition is IN with ROLE_TARGET.
  EXPECT_EQ(targetCopy->direction, DIRECTION_INOUT);
  EXPECT_EQ(targetCopy->role, ROLE_NONE);
  EXPECT_EQ(target->direction, DIRECTION_IN);
  EXPECT_EQ(target->role, ROLE_TARGET);
}

TEST(Expression, CloneSharesNothingAndKeepsEmptyEntries) {
  // The program combines shared children from "<<=" with empty entries from "for (;;)" and the
  // bare return, so the clone has to cope with both.
  const auto parsed = vextro::testing::parseProgram(
      "void f(var a, const b) { x[i] <<= 2; for (;;) { } return; }\nswitch (c) { case 1: default: }");
  ASSERT_EQ(parsed.status, 0);
  const Expression::Ptr_t copy = Expression::clone(parsed.root);
  EXPECT_EQ(vextro::testing::dumpTree(copy), vextro::testing::dumpTree(parsed.root));

  std::set<const Expression*> original;
  std::set<const Expression*> cloned;
  collectExpressionNodes(parsed.root, original);
  collectExpressionNodes(copy, cloned);
  // Both trees are alive here, so a common address would mean a shared node and not memory that
  // was used again.
  for (const Expression* node : cloned) {
    EXPECT_EQ(original.count(node), 0u);
  }
  // The index shared by both sides of "<<=" is copied once per occurrence.
  EXPECT_GT(cloned.size(), original.size());
  EXPECT_FALSE(Expression::clone(nullptr));
}
