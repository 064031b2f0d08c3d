/*
 * Walks the expression tree: evaluate picks the method for a node's kind, and those methods call
 * evaluate again for their children, each building on the results it gets back. A null result
 * means an absent node, a cancelled compilation or a bare type node, so callers have to test for
 * it. The branch helpers turn an evaluated condition into a jump, and argumentNames reads names
 * from the tree without evaluating it.
 */
#include "Compiler/Compiler.hpp"

#include "Compiler/EvalDepthGuard.hpp"
#include "FrontEnd/Resources.hpp"
#include "FrontEnd/VarType.hpp"
#include "Messages/ErrorMessages.hpp"
#include "VectorTransferCallbacks.hpp"

namespace vextro {

namespace {

/// The one compile-time number or var of a condition; null for anything else.
const EvalResultValue* conditionValue(const Compiler::Result& condition) {
  if (!condition || condition->values.size() != 1) {
    return nullptr;
  }
  const EvalResultValue& value = condition->values.front();
  const bool usable =
      value.varType == VAR_TYPE_VAR || value.varType == VAR_TYPE_CONST || value.varType == VAR_TYPE_CVAR;
  return usable ? &value : nullptr;
}

} // namespace

Compiler::Result Compiler::evaluate(const Expression::Ptr_t& node, const Scope& scope) {
  if (!node) {
    return nullptr;
  }
  EvalDepthGuard depth(*this);
  // Asked at each node, so a cancelled compilation unwinds quickly. If the callback's owner is
  // gone, lock gives null and compiling goes on.
  if (const auto cancel = cancelCallback.lock(); cancel && cancel->cancel()) {
    return nullptr;
  }
  // Set before the dispatch because methods such as evalWhile read currentLine for the elements
  // they record.
  setCurrentLine(node->line);
  switch (node->type) {
  case eCOMMAND:
    return evalCommand(node, scope);
  case eFUNCTION:
    return evalFunctionDefinition(node, scope);
  case eFUNCTIONCALL:
    return evalFunctionCall(node, scope);
  case eVARIABLE:
    return evalVariable(node, scope);
  case eOPERATOR:
    return evalOperator(node, scope);
  case eARRAY:
    return evalArrayElement(node, scope);
  case eARGLIST:
    return evalArgumentList(node, scope);
  case eDECLLIST:
    return evalDeclarationList(node, scope);
  case eSTMTLIST:
    return evalStatementList(node, scope);
  case eLABEL: {
    auto result = std::make_shared<EvalResults>();
    const bool named = !node->children.empty() && node->children.front();
    result->asmList.push_back(asmCommands->label(named ? node->children.front()->name : std::string()));
    return result;
  }
  case eVARIABLETYPE:
    return nullptr;
  case eVALUE:
    return evalValue(node);
  default:
    // Reached by kinds such as ePARAMLIST, which argumentNames reads but which have no evaluation
    // of their own.
    throw CompilerException("Internal compiler error: type " + expressionTypeToString(node->type) +
                            " should never need to be evaluated.");
  }
}

// A var is tested at run time. A compile-time number is decided now: 0 gives an unconditional
// jump, 3 gives no code. An empty list can therefore also mean that an error was reported.
AsmList Compiler::branchIfZero(const Result& condition, const std::string& label) {
  const EvalResultValue* value = conditionValue(condition);
  if (!value) {
    reportError(ErrorMessages::text(105));
    return {};
  }
  if (value->varType == VAR_TYPE_VAR) {
    return {asmCommands->brz(value->reg, label)};
  }
  if (value->value.toInt() == 0) {
    return {asmCommands->branch(label)};
  }
  return {};
}

// Mirrors branchIfZero: a constant 3 gives the unconditional jump and 0 gives no code.
AsmList Compiler::branchIfNonZero(const Result& condition, const std::string& label) {
  const EvalResultValue* value = conditionValue(condition);
  if (!value) {
    reportError(ErrorMessages::text(105));
    return {};
  }
  if (value->varType == VAR_TYPE_VAR) {
    return {asmCommands->brnz(value->reg, label)};
  }
  if (value->value.toInt() != 0) {
    return {asmCommands->branch(label)};
  }
  return {};
}

// Flattens nested lists in order. A child that is not a variable contributes an empty string, so
// positions are kept: a, 3, b gives "a", "", "b". A null child contributes nothing.
std::vector<std::string> Compiler::argumentNames(const Expression::Ptr_t& node, const Scope& scope) const {
  if (!node) {
    return {};
  }
  switch (node->type) {
  case eARGLIST:
  case eDECLLIST:
  case ePARAMLIST:
  case eSTMTLIST: {
    std::vector<std::string> names;
    for (const Expression::Ptr_t& child : node->children) {
      const std::vector<std::string> childNames = argumentNames(child, scope);
      names.insert(names.end(), childNames.begin(), childNames.end());
    }
    return names;
  }
  case eVARIABLE:
    return {node->name};
  default:
    return {std::string()};
  }
}

} // namespace vextro
