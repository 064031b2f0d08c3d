/*
 * Routes syntax tree nodes to the method that evaluates them: commands by command type, arguments
 * by expression type. An argument list is evaluated from left to right and merged into a single
 * result. Arguments may hold commands and calls, so evaluation recurses through here and its depth
 * is counted.
 */
#include "Compiler/Compiler.hpp"

#include "Compiler/EvalDepthGuard.hpp"
#include "Messages/ErrorMessages.hpp"

namespace vextro {

Compiler::Result Compiler::evalCommand(const Expression::Ptr_t& node, const Scope& scope) {
  switch (node->commandType) {
  case eIF:
    return evalIf(node, scope);
  case eIFELSE:
    return evalIfElse(node, scope);
  case eSWITCH:
    return evalSwitch(node, scope);
  case eCASE:
    // Cases inside a switch body are taken apart by the switch.
    throw CompilerException(ErrorMessages::text(29));
  case eFOR:
    return evalFor(node, scope);
  case eWHILE:
    return evalWhile(node, scope);
  case eDOWHILE:
    return evalDoWhile(node, scope);
  case eREPEAT:
    return evalRepeat(node, scope);
  case eCONDEXPR:
    return evalConditional(node, scope);
  // A continue or break that gets to this point is an error, reported at the node's own line;
  // evaluation then goes on with an empty result.
  case eCONTINUE:
    reportError(ErrorMessages::format(176, "continue"), node->line);
    break;
  case eBREAK:
    reportError(ErrorMessages::format(176, "break"), node->line);
    break;
  case eRETURN:
    return evalReturn(node, scope);
  case eNEG:
    return evalNegate(node, scope);
  case ePOS:
    return evalPlus(node, scope);
  case eINV:
    return evalInvert(node, scope);
  case eNOT:
    return evalNot(node, scope);
  case eNOCMD:
    reportError(ErrorMessages::text(33));
    break;
  // Other command types produce an empty result without a message.
  default:
    break;
  }
  return std::make_shared<EvalResults>();
}

Compiler::Result Compiler::evalArgument(const Expression::Ptr_t& node, const Scope& scope) {
  if (!node) {
    // Null tells evalArgumentList that an argument is absent, which differs from an argument that
    // yields no values.
    return nullptr;
  }
  // Arguments nest calls in calls: count them like any evaluation.
  EvalDepthGuard depth(*this);
  setCurrentLine(node->line);
  switch (node->type) {
  case eCOMMAND:
    return evalCommand(node, scope);
  case eFUNCTIONCALL:
    return evalFunctionCall(node, scope);
  case eVARIABLE:
    return evalVariable(node, scope);
  case eOPERATOR:
    return evalOperator(node, scope);
  case eARRAY:
    return evalArrayElement(node, scope);
  case eVALUE:
    return evalValue(node);
  default:
    // A node type without a case here is an internal error, so it throws instead of reporting and
    // going on.
    throw CompilerException("Internal compiler error: type " + expressionTypeToString(node->type) +
                            " should never appear in an argument list.");
  }
}

Compiler::Result Compiler::evalArgumentList(const Expression::Ptr_t& node, const Scope& scope) {
  auto result = std::make_shared<EvalResults>();
  for (size_t i = 0; i < node->children.size(); ++i) {
    const Result argument = evalArgument(node->children[i], scope);
    // An absent argument ends the list with a warning; what was gathered before it is kept.
    if (!argument) {
      reportWarning(ErrorMessages::format(18, "argument"));
      break;
    }
    result->asmList.insert(result->asmList.end(), argument->asmList.begin(), argument->asmList.end());
    // Values are appended flat, so an argument with several values takes up several places and one
    // without values takes none.
    result->values.insert(result->values.end(), argument->values.begin(), argument->values.end());
    // Once one argument has set the flag, later ones cannot clear it.
    result->returned = result->returned || argument->returned;
    // The texts are joined as in the source: x and 3 become "x, 3".
    result->text += (i > 0 ? ", " : "") + argument->text;
  }
  return result;
}

} // namespace vextro
