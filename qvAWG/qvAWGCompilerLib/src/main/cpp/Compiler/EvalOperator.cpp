/*
 * Evaluates an operator node by evaluating its operands, checking that their types combine, and
 * handing both results to the method for that operator. The outcome gets a text rebuilt from the
 * operand texts and is entered in the program graph as one element. Declaration lists run through
 * here too: each item is a variable or an operator node, and their code, values and texts are
 * joined in order. Errors are reported and answered with a result that is not null, so callers can
 * go on.
 */
#include "Compiler/Compiler.hpp"

#include "Compiler/CompilerExceptions.hpp"
#include "Compiler/GraphSuspension.hpp"
#include "Compiler/OperandValues.hpp"
#include "Compiler/StatementSupport.hpp"
#include "FrontEnd/Resources.hpp"
#include "FrontEnd/VarType.hpp"
#include "Messages/ErrorMessages.hpp"

namespace vextro {

namespace {

/// The separator of a binary operator in the result's text.
const char* infix(int operatorType) {
  switch (operatorType) {
  case OP_ADD:
    return " + ";
  case OP_SUB:
    return " - ";
  case OP_MUL:
    return " * ";
  case OP_DIV:
    return " / ";
  case OP_MOD:
    return " % ";
  case OP_RSHIFT:
    return " >> ";
  case OP_LSHIFT:
    return " << ";
  case OP_GREATER:
    return " > ";
  case OP_LESS:
    return " < ";
  case OP_LESS_EQUAL:
    return " <= ";
  case OP_GREATER_EQUAL:
    return " >= ";
  case OP_EQUAL:
    return " == ";
  case OP_NOT_EQUAL:
    return " != ";
  case OP_BIT_AND:
    return " & ";
  case OP_BIT_OR:
    return " | ";
  case OP_LOGICAL_AND:
    return " && ";
  case OP_LOGICAL_OR:
    return " || ";
  case OP_ASSIGN:
    return " = ";
  default:
    return "";
  }
}

} // namespace

Compiler::Result Compiler::evalOperator(const Expression::Ptr_t& node, const Scope& scope) {
  auto result = std::make_shared<EvalResults>();
  if (!node) {
    reportError(ErrorMessages::text(43));
    return result;
  }
  if (node->type != eOPERATOR) {
    reportError(ErrorMessages::text(125), node->line);
    return result;
  }
  const int op = node->operatorType;
  // Either child may be missing, as with an operator that takes one operand. The missing side is
  // evaluated below as an empty result, not as null.
  const Expression::Ptr_t leftNode = node->children.size() > 0 ? node->children[0] : nullptr;
  const Expression::Ptr_t rightNode = node->children.size() > 1 ? node->children[1] : nullptr;
  if (node->varType != VAR_TYPE_NOTYPE && op == OP_ASSIGN && leftNode) {
    // A declaration with an initial value: the target is declared first.
    leftNode->varType = node->varType;
  }
  Result left;
  Result right;
  {
    // The operands leave no graph records of their own, since the whole operation is entered as
    // one element at the end. The block ends the suspension before that happens.
    GraphSuspension suspension(programGraph);
    left = leftNode ? evaluate(leftNode, scope) : std::make_shared<EvalResults>();
    right = rightNode ? evaluate(rightNode, scope) : std::make_shared<EvalResults>();
  }
  // A null operand ends the evaluation with an empty result, and no element is entered for the
  // operator.
  if (!left || !right) {
    return result;
  }
  try {
    // This value is provisional: it stands only if the switch below yields no operation, and is
    // otherwise replaced along with the whole result. The call also acts as the type check, as
    // combineVarTypes throws for types that do not combine.
    result->addValue(combineVarTypes(singleType(left), singleType(right)), VALUE_KIND_NONE, Value());
  } catch (const VarTypeException& error) {
    reportError(error.what(), node->line);
    return result;
  }

  Result operation;
  switch (op) {
  case OP_ADD:
    operation = add(left, right, scope);
    break;
  case OP_SUB:
    operation = subtract(left, right, scope);
    break;
  case OP_MUL:
    operation = evalMultiply(left, right, scope);
    break;
  case OP_DIV:
    operation = evalDivide(left, right);
    break;
  case OP_MOD:
    operation = evalModulo(left, right);
    break;
  case OP_RSHIFT:
    operation = evalShift(left, right, scope, true);
    break;
  case OP_LSHIFT:
    operation = evalShift(left, right, scope, false);
    break;
  case OP_GREATER:
    operation = greaterThan(left, right, scope);
    break;
  case OP_LESS:
    operation = lessThan(left, right, scope);
    break;
  // There is no separate code for <=, >= and !=; each is the inverse of its opposite. For 3 <= 3,
  // greaterThan is false and the inversion makes it true.
  case OP_LESS_EQUAL:
    operation = invertCondition(greaterThan(left, right, scope), scope);
    break;
  case OP_GREATER_EQUAL:
    operation = invertCondition(lessThan(left, right, scope), scope);
    break;
  case OP_EQUAL:
    operation = equals(left, right, scope);
    break;
  case OP_NOT_EQUAL:
    operation = invertCondition(equals(left, right, scope), scope);
    break;
  case OP_INCREMENT:
    operation = increment(left, right, scope);
    break;
  case OP_DECREMENT:
    operation = decrement(left, right, scope);
    break;
  case OP_BIT_AND:
    operation = evalBitAnd(left, right, scope);
    break;
  case OP_BIT_OR:
    operation = evalBitOr(left, right, scope);
    break;
  // The operation stays null here, so the provisional value from above is what the caller gets.
  case OP_BIT_XOR:
    reportError(ErrorMessages::text(203));
    break;
  case OP_LOGICAL_AND:
    operation = evalLogicalAnd(left, right, scope);
    break;
  case OP_LOGICAL_OR:
    operation = evalLogicalOr(left, right, scope);
    break;
  case OP_ASSIGN:
    operation = evalAssign(left, right, node, scope);
    break;
  case OP_NONE:
    reportError(ErrorMessages::text(104), node->line);
    break;
  default:
    break;
  }
  // The text is set after the replacement, because the operation's own result takes the place of
  // the provisional one. With operands a and b a product reads "a * b". Increment and decrement
  // put the operator last, whichever child holds the operand.
  if (operation) {
    result = operation;
    result->text = op == OP_INCREMENT || op == OP_DECREMENT ? left->text + right->text + operatorToString(op)
                                                            : left->text + infix(op) + right->text;
  }

  // This is reached even when no operation was produced, so such an operator still has its element
  // in the graph.
  const Element element(ELEMENT_INST, result->text, scope->name, node->line);
  enterElement(programGraph, *result, element);
  return result;
}

// Items are evaluated from left to right and their code is appended in that order, so a later
// initial value can rely on an earlier declaration.
Compiler::Result Compiler::evalDeclarationList(const Expression::Ptr_t& node, const Scope& scope) {
  auto result = std::make_shared<EvalResults>();
  for (size_t i = 0; i < node->children.size(); ++i) {
    const Expression::Ptr_t& item = node->children[i];
    Result declared;
    if (item && item->type == eVARIABLE) {
      declared = evalVariable(item, scope);
    } else if (item && item->type == eOPERATOR) {
      declared = evalOperator(item, scope);
    }
    // An item of another type, or one whose evaluation gives null, ends the list. What the earlier
    // items produced is kept.
    if (!declared) {
      reportWarning(ErrorMessages::format(18, "declaration"));
      break;
    }
    result->asmList.insert(result->asmList.end(), declared->asmList.begin(), declared->asmList.end());
    result->values.insert(result->values.end(), declared->values.begin(), declared->values.end());
    result->returned = result->returned || declared->returned;
    result->text += (i > 0 ? ", " : "") + declared->text;
  }
  return result;
}

} // namespace vextro
