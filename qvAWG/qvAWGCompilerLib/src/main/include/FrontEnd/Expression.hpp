#pragma once
// The syntax tree of a sequencer program: one plain record serves every
// construct. The parser builds it bottom-up with the factories below, which
// stamp each node with the parsing thread's current source line.
//
// A factory returns a node the caller owns until a parent takes it; child
// arguments may be empty and are attached as empty entries, so every node
// kind keeps its children at fixed positions. A compound assignment makes
// two nodes share children, so the tree is then a directed acyclic graph.

#include <memory>
#include <string>
#include <vector>

namespace vextro {

using ExpressionType = int;
enum ExpressionType_enum : int {
  eCOMMAND = 0,
  eFUNCTION = 1,
  eFUNCTIONCALL = 2,
  eVARIABLE = 3,
  eOPERATOR = 4,
  eARRAY = 5,
  eARGLIST = 6,
  eDECLLIST = 7,
  ePARAMLIST = 8,
  eSTMTLIST = 9,
  eLABEL = 10,
  eVARIABLETYPE = 11,
  eVALUE = 12,
};

using OperatorType = int;
enum OperatorType_enum : int {
  OP_ADD = 0,
  OP_SUB = 1,
  OP_MUL = 2,
  OP_DIV = 3,
  OP_MOD = 4,
  OP_RSHIFT = 5,
  OP_LSHIFT = 6,
  OP_GREATER = 7,
  OP_LESS = 8,
  OP_LESS_EQUAL = 9,
  OP_GREATER_EQUAL = 10,
  OP_EQUAL = 11,
  OP_NOT_EQUAL = 12,
  OP_INCREMENT = 13,
  OP_DECREMENT = 14,
  OP_BIT_AND = 15,
  OP_BIT_OR = 16,
  OP_BIT_XOR = 17,
  OP_LOGICAL_AND = 18,
  OP_LOGICAL_OR = 19,
  OP_ASSIGN = 20,
  OP_NONE = 21,
};

using CommandType = int;
enum CommandType_enum : int {
  eIF = 0,
  eIFELSE = 1,
  eSWITCH = 2,
  eCASE = 3,
  eFOR = 4,
  eWHILE = 5,
  eDOWHILE = 6,
  eREPEAT = 7,
  eCONDEXPR = 8,
  eCONTINUE = 9,
  eBREAK = 10,
  eRETURN = 11,
  eNEG = 12,
  ePOS = 13,
  eINV = 14,
  eNOT = 15,
  eNOCMD = 16,
};

/// How a variable node is used: it receives a value (IN), gives one (OUT),
/// or both.
enum Direction_enum : int { DIRECTION_IN = 0, DIRECTION_OUT = 1, DIRECTION_INOUT = 2 };
/// ROLE_TARGET marks the target of an assignment; ROLE_VALUE a constant or call.
enum Role_enum : int { ROLE_NONE = 0, ROLE_TARGET = 1, ROLE_VALUE = 2 };

struct Expression {
  using Ptr_t = std::shared_ptr<Expression>;
  /// A node not yet attached to a parent.
  using Owned = std::unique_ptr<Expression>;

  int type = eCOMMAND;
  int role = ROLE_NONE;
  int line = 0;
  double value = 0;
  /// A variable's identifier, or a string literal exactly as written
  /// (quotes, "L" prefix and backslashes kept).
  std::string name;
  std::vector<Ptr_t> children;
  int operatorType = OP_NONE;
  int commandType = eNOCMD;
  int varType = 0;
  int direction = DIRECTION_INOUT;

  /// A deep copy that shares no node with the original: a subtree shared
  /// inside it is copied once per occurrence. Empty in, empty out; empty
  /// child entries stay in place.
  static Ptr_t clone(const Ptr_t& node);

  /// target op= value as "=" [target copy, op [target, value]]: the copy has
  /// target's fields and shares target's children.
  static Owned makeCompoundAssignment(Owned target, Owned value, int operatorType);
};

/// "eCOMMAND" ...; "" for a code outside the table.
std::string expressionTypeToString(int type);
/// "+", "<<" ...; "" for OP_NONE and every code outside the table.
std::string operatorToString(int operatorType);
/// "eIF" ...; "" for a code outside the table.
std::string commandTypeToString(int commandType);

Expression::Owned makeNumber(double value);
Expression::Owned makeString(const std::string& literal);
Expression::Owned makeVariable(const std::string& identifier);
Expression::Owned makeVarType(int varType);
Expression::Owned makeNode(int type, Expression::Owned first, Expression::Owned second);
Expression::Owned makeOperator(Expression::Owned left, Expression::Owned right, int operatorType);
Expression::Owned makeArray(Expression::Owned base, Expression::Owned index);
Expression::Owned makeFunctionCall(Expression::Owned callee, Expression::Owned arguments);
/// A command without operands (continue, break, return).
Expression::Owned makeCommand(int commandType);
/// A command with one operand (a unary operator, return with a value).
Expression::Owned makeCommand(int commandType, Expression::Owned operand);
Expression::Owned makeIf(Expression::Owned condition, Expression::Owned statement);
Expression::Owned makeIfElse(Expression::Owned condition, Expression::Owned whenTrue,
                             Expression::Owned whenFalse);
Expression::Owned makeSwitch(Expression::Owned expression, Expression::Owned statement);
/// An empty value stands for the default label.
Expression::Owned makeCase(Expression::Owned value, Expression::Owned statement);
Expression::Owned makeConditional(Expression::Owned condition, Expression::Owned first,
                                  Expression::Owned second);
Expression::Owned makeFor(Expression::Owned init, Expression::Owned condition, Expression::Owned increment,
                          Expression::Owned statement);
Expression::Owned makeWhile(Expression::Owned condition, Expression::Owned statement);
Expression::Owned makeRepeat(Expression::Owned count, Expression::Owned statement);
/// Children body first: [statement, condition].
Expression::Owned makeDoWhile(Expression::Owned condition, Expression::Owned statement);

/// Appends item to list when list is a node of `type`, else makes a new
/// two-entry list [list, item] of that type.
Expression::Owned appendToList(int type, Expression::Owned list, Expression::Owned item);
Expression::Owned makeArgList(Expression::Owned list, Expression::Owned item);
Expression::Owned makeDeclList(Expression::Owned list, Expression::Owned item);
Expression::Owned makeParamList(Expression::Owned list, Expression::Owned item);
Expression::Owned makeStmtList(Expression::Owned list, Expression::Owned item);

/// Gives the declarator, or each declarator of a list, the type node's type
/// and consumes the type node. A single declarator also takes the current
/// line; a list keeps its own.
Expression::Owned applyType(Expression::Owned declarator, Expression::Owned typeNode);
/// eFUNCTION [header reduced to its name, parameters, body, return type]
/// from the header eFUNCTIONCALL [name, parameters].
Expression::Owned makeFunction(Expression::Owned header, Expression::Owned body,
                               Expression::Owned returnType);

} // namespace vextro
