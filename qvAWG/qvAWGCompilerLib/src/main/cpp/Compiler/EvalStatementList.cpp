/*
 * Evaluates the statements of a block in order and joins their code, values, texts and nodes into
 * one result. Each statement is dispatched by its node type, and a nested list comes back through
 * the same path. The walk ends early at a statement that returns or at one that gives null.
 */
#include "Compiler/Compiler.hpp"

#include "CodeGen/Node.hpp"
#include "Compiler/EvalDepthGuard.hpp"
#include "FrontEnd/Resources.hpp"
#include "Messages/ErrorMessages.hpp"

#include <algorithm>

namespace vextro {

Compiler::Result Compiler::evalStatement(const Expression::Ptr_t& node, const Scope& scope) {
  if (!node) {
    return nullptr;
  }
  // Blocks nest statement lists in statements: count them like any evaluation.
  EvalDepthGuard depth(*this);
  // Messages that carry no line of their own rely on this, so it is set before the dispatch.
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
  case eDECLLIST:
    return evalDeclarationList(node, scope);
  case eSTMTLIST:
    return evalStatementList(node, scope);
  default:
    throw CompilerException("Internal compiler error: type " + expressionTypeToString(node->type) +
                            " should never appear in a statement list.");
  }
}

Compiler::Result Compiler::evalStatementList(const Expression::Ptr_t& node, const Scope& scope) {
  auto result = std::make_shared<EvalResults>();
  bool joined = false;
  // The last node of the chain so far, so that appending does not walk it.
  NodePtr last;
  for (size_t i = 0; i < node->children.size(); ++i) {
    const Expression::Ptr_t& statement = node->children[i];
    if (!statement) {
      // An empty statement (a lone ";") compiles to nothing; the statements
      // after it are compiled as usual.
      continue;
    }
    const Result done = evalStatement(statement, scope);
    // A null result ends the list with a warning, and the code gathered so far is kept.
    if (!done) {
      reportWarning(ErrorMessages::format(18, "statement"));
      break;
    }
    // The code is taken over before the check for a return, so the returning statement's own
    // instructions are included.
    result->asmList.insert(result->asmList.end(), done->asmList.begin(), done->asmList.end());
    result->values.insert(result->values.end(), done->values.begin(), done->values.end());
    if (done->returned) {
      // Only a return written directly in this list draws the warning, not a compound statement
      // that happens to return. Empty statements after it do not count as unreached.
      const bool plainReturn = statement->type == eCOMMAND && statement->commandType == eRETURN;
      const auto unreached =
          std::find_if(node->children.begin() + static_cast<std::ptrdiff_t>(i) + 1, node->children.end(),
                       [](const Expression::Ptr_t& later) { return later != nullptr; });
      if (plainReturn && unreached != node->children.end()) {
        reportWarning(ErrorMessages::text(34), (*unreached)->line);
      }
      scope->setReturnValue(done->getValue());
      result->returned = true;
      break;
    }
    result->text += (joined ? ", " : "") + done->text;
    joined = true;
    // A statement may bring a whole chain of nodes, so last moves to the end of that chain.
    // Statements without a node leave the links untouched.
    if (done->node) {
      if (!result->node) {
        result->node = done->node;
      } else {
        last->next = done->node;
        done->node->parent = last;
      }
      last = lastInChain(done->node);
    }
  }
  return result;
}

} // namespace vextro
