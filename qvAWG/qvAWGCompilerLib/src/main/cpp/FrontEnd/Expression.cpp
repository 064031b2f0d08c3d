/*
 * Builds the syntax tree for the parser. The make functions take ownership of their operands and
 * return a new node stamped with the current line, and the meaning of a child follows from its
 * position, so a missing operand keeps its place as a null entry. Lists grow through appendToList,
 * and types are put on declarators afterwards by applyType. When an allocation fails,
 * std::bad_alloc leaves the factory and the operands are released by their owners.
 */
#include "FrontEnd/Expression.hpp"
#include "FrontEnd/AllocationCountdown.hpp"
#include "FrontEnd/ParserState.hpp"
#include "FrontEnd/VarType.hpp"

#include <new>
#include <utility>

namespace vextro {

namespace {

using Owned = Expression::Owned;

// Every node the parse makes comes from here.
template <class... Source> Owned allocateExpression(const Source&... source) {
  // Asked before the real allocation, so that a simulated failure leaves by the same exception as
  // a real one.
  if (!allocationAllowed()) {
    throw std::bad_alloc();
  }
  return std::make_unique<Expression>(source...);
}

Owned newExpression(int type) {
  Owned node = allocateExpression();
  node->type = type;
  // This is the line reached when the node is built, which can be later than the line where its
  // text began.
  node->line = currentLine();
  return node;
}

Owned newCommand(int commandType) {
  Owned node = newExpression(eCOMMAND);
  node->commandType = commandType;
  return node;
}

// Takes the operands in order; an empty one becomes an empty entry.
template <class... Operands> Owned withChildren(Owned node, Operands... operands) {
  node->children.reserve(sizeof...(operands));
  (node->children.emplace_back(std::move(operands)), ...);
  return node;
}

// A declaration list hands the type down to its non-null entries, nested lists included, and keeps
// its own varType unchanged. For a list of a and b, both declarators get the type.
void applyTypeTo(Expression& declarator, const Expression& typeNode) {
  if (declarator.type == eDECLLIST) {
    for (const Expression::Ptr_t& child : declarator.children) {
      if (child) {
        applyTypeTo(*child, typeNode);
      }
    }
    return;
  }
  declarator.varType = typeNode.varType;
  // Replaces the line from the node's creation with the one reached when the type is applied.
  declarator.line = currentLine();
}

} // namespace

// Copies the whole subtree recursively, so the result shares no node with the source. Null
// children stay null at the same index.
Expression::Ptr_t Expression::clone(const Ptr_t& node) {
  if (!node) {
    return nullptr;
  }
  // Made directly rather than through allocateExpression, so clones do not use up the allocation
  // countdown.
  auto copy = std::make_shared<Expression>();
  copy->type = node->type;
  copy->role = node->role;
  copy->line = node->line;
  copy->value = node->value;
  copy->name = node->name;
  copy->operatorType = node->operatorType;
  copy->commandType = node->commandType;
  copy->varType = node->varType;
  copy->direction = node->direction;
  copy->children.reserve(node->children.size());
  for (const Ptr_t& child : node->children) {
    copy->children.push_back(clone(child));
  }
  return copy;
}

// Spells out a compound assignment as a plain one: a += b becomes a = (a + b), with the target in
// the tree twice.
Owned Expression::makeCompoundAssignment(Owned target, Owned value, int operatorType) {
  // Has to come before the next step, which moves target away. The target is dereferenced here and
  // must not be null.
  Owned targetCopy = allocateExpression(*target);
  Owned operation = makeOperator(std::move(target), std::move(value), operatorType);
  return makeOperator(std::move(targetCopy), std::move(operation), OP_ASSIGN);
}

Owned makeNumber(double value) {
  Owned node = newExpression(eVALUE);
  node->value = value;
  node->role = ROLE_VALUE;
  return node;
}

// The text is kept in name, and the string varType tells the node from a number, which uses value.
Owned makeString(const std::string& literal) {
  Owned node = newExpression(eVALUE);
  node->name = literal;
  node->varType = VAR_TYPE_STRING;
  node->role = ROLE_VALUE;
  return node;
}

Owned makeVariable(const std::string& identifier) {
  Owned node = newExpression(eVARIABLE);
  node->name = identifier;
  return node;
}

Owned makeVarType(int varType) {
  Owned node = newExpression(eVARIABLETYPE);
  node->varType = varType;
  return node;
}

// The node has two child slots even when an operand is null.
Owned makeNode(int type, Owned first, Owned second) {
  return withChildren(newExpression(type), std::move(first), std::move(second));
}

Owned makeOperator(Owned left, Owned right, int operatorType) {
  Owned node = makeNode(eOPERATOR, std::move(left), std::move(right));
  node->operatorType = operatorType;
  return node;
}

Owned makeArray(Owned base, Owned index) {
  return makeNode(eARRAY, std::move(base), std::move(index));
}

Owned makeFunctionCall(Owned callee, Owned arguments) {
  Owned node = makeNode(eFUNCTIONCALL, std::move(callee), std::move(arguments));
  node->role = ROLE_VALUE;
  return node;
}

Owned makeCommand(int commandType) {
  return newCommand(commandType);
}

Owned makeCommand(int commandType, Owned operand) {
  return withChildren(newCommand(commandType), std::move(operand));
}

Owned makeIf(Owned condition, Owned statement) {
  return withChildren(newCommand(eIF), std::move(condition), std::move(statement));
}

// The true branch is child 1 and the false branch child 2, the same order that makeConditional
// uses.
Owned makeIfElse(Owned condition, Owned whenTrue, Owned whenFalse) {
  return withChildren(newCommand(eIFELSE), std::move(condition), std::move(whenTrue), std::move(whenFalse));
}

Owned makeSwitch(Owned expression, Owned statement) {
  return withChildren(newCommand(eSWITCH), std::move(expression), std::move(statement));
}

Owned makeCase(Owned value, Owned statement) {
  return withChildren(newCommand(eCASE), std::move(value), std::move(statement));
}

Owned makeConditional(Owned condition, Owned first, Owned second) {
  return withChildren(newCommand(eCONDEXPR), std::move(condition), std::move(first), std::move(second));
}

// A part left out of the loop header stays as a null entry, so the statement is at index 3 in each
// case.
Owned makeFor(Owned init, Owned condition, Owned increment, Owned statement) {
  return withChildren(newCommand(eFOR), std::move(init), std::move(condition), std::move(increment),
                      std::move(statement));
}

Owned makeWhile(Owned condition, Owned statement) {
  return withChildren(newCommand(eWHILE), std::move(condition), std::move(statement));
}

Owned makeRepeat(Owned count, Owned statement) {
  return withChildren(newCommand(eREPEAT), std::move(count), std::move(statement));
}

// The parameters come in the order of makeWhile, but the children are swapped: the statement is
// child 0 and the condition child 1.
Owned makeDoWhile(Owned condition, Owned statement) {
  return withChildren(newCommand(eDOWHILE), std::move(statement), std::move(condition));
}

// Flattens a list that the parser builds item by item: a and b make a new node [a, b], and adding
// c extends it to [a, b, c]. A null list gives a new node whose first entry is null. A first item
// that already has this list type is extended, not nested.
Owned appendToList(int type, Owned list, Owned item) {
  if (list && list->type == type) {
    list->children.emplace_back(std::move(item));
    return list;
  }
  return makeNode(type, std::move(list), std::move(item));
}

Owned makeArgList(Owned list, Owned item) {
  return appendToList(eARGLIST, std::move(list), std::move(item));
}
Owned makeDeclList(Owned list, Owned item) {
  return appendToList(eDECLLIST, std::move(list), std::move(item));
}
Owned makeParamList(Owned list, Owned item) {
  return appendToList(ePARAMLIST, std::move(list), std::move(item));
}
Owned makeStmtList(Owned list, Owned item) {
  return appendToList(eSTMTLIST, std::move(list), std::move(item));
}

// A missing declarator or type is replaced by a node without a type, because applyTypeTo needs
// both nodes.
Owned applyType(Owned declarator, Owned typeNode) {
  if (!declarator) {
    declarator = makeVarType(VAR_TYPE_NOTYPE);
  }
  if (!typeNode) {
    typeNode = makeVarType(VAR_TYPE_NOTYPE);
  }
  applyTypeTo(*declarator, *typeNode);
  return declarator;
}

// Takes the parameters out of the header and makes them children of the function. The order is
// header, parameters, body, return type, so with two parameters the body is at index 3 and the
// return type at 4.
Owned makeFunction(Owned header, Owned body, Owned returnType) {
  Owned function = newExpression(eFUNCTION);
  std::vector<Expression::Ptr_t> parameters;
  if (header && header->children.size() > 1) {
    parameters.assign(std::make_move_iterator(header->children.begin() + 1),
                      std::make_move_iterator(header->children.end()));
    // The moved entries are null by now and are cut off, leaving the header its first child.
    header->children.resize(1);
  }
  function->children.emplace_back(std::move(header));
  for (Expression::Ptr_t& parameter : parameters) {
    function->children.push_back(std::move(parameter));
  }
  // Body and return type get an entry even when null, so they can be found by counting from the
  // end, whatever the number of parameters.
  function->children.emplace_back(std::move(body));
  function->children.emplace_back(std::move(returnType));
  return function;
}

} // namespace vextro
