/*
 * Compiles a conditional expression in one of two ways, chosen by the type of the condition's
 * single value. A var condition gives run-time code: both values are compiled, a branch on zero
 * selects between them, and both paths write to one answer register. A constant condition settles
 * the choice while compiling, though both values are still evaluated. In either form the parts
 * give up their graph elements, and one element for the whole expression is entered at the end.
 */
#include "Compiler/Compiler.hpp"

#include "Compiler/CompilerExceptions.hpp"
#include "Compiler/OperandValues.hpp"
#include "Compiler/StatementSupport.hpp"
#include "FrontEnd/Resources.hpp"
#include "Messages/ErrorMessages.hpp"

namespace vextro {

namespace {

std::string textOf(const Compiler::Result& result) {
  return result ? result->text : std::string();
}

} // namespace

Compiler::Result Compiler::evalConditional(const Expression::Ptr_t& node, const Scope& scope) {
  auto result = std::make_shared<EvalResults>();
  const Result condition = evaluate(childAt(node, 0), scope);
  if (!condition) {
    reportError(ErrorMessages::text(31));
    return result;
  }
  programGraph.dropElement(condition->elementId);
  const EvalResultValue* selector = singleValue(condition);
  const auto evaluateValue = [&](size_t index, const char* scopeName) {
    const Result value = evaluate(childAt(node, index), scope->createChildScope(scopeName));
    if (value) {
      programGraph.dropElement(value->elementId);
    }
    return value;
  };

  if (hasType(selector, VAR_TYPE_VAR)) {
    const std::string elseLabel = Resources::newLabel("else");
    const std::string endLabel = Resources::newLabel("end");
    appendCode(*result, condition->asmList);
    result->asmList.push_back(asmCommands->branchNode());
    result->node = result->asmList.back().node;
    appendCode(*result, branchIfZero(condition, elseLabel));
    // Both values are compiled before the answer's register is drawn; their code waits in the two
    // results and is copied in by place, in the order of the labels.
    const Result whenTrue = evaluateValue(1, "if");
    const Result whenFalse = evaluateValue(2, "else");
    const int32_t answer = Resources::nextRegister();
    result->setValue(VAR_TYPE_VAR, VALUE_KIND_NONE, Value(), answer);
    // Each value lands in the answer's register; a constant is truncated.
    const auto place = [&](const Result& value) {
      // An absent value adds no code and still counts as placed, so the labels around it are
      // completed. False means a value of another type, and the whole expression then comes back
      // empty.
      if (!value) {
        return true;
      }
      const EvalResultValue* single = singleValue(value);
      if (hasType(single, VAR_TYPE_VAR)) {
        appendCode(*result, value->asmList);
        appendCode(*result, asmCommands->addi(answer, single->reg, 0));
        return true;
      }
      if (isConstant(single)) {
        appendCode(*result, asmCommands->addi(answer, 0, Value(single->value.toInt())));
        return true;
      }
      reportError(ErrorMessages::format(189, typeName(value)));
      return false;
    };
    try {
      if (!place(whenTrue)) {
        return std::make_shared<EvalResults>();
      }
      // Without this jump the true path would run on into the else code and have its answer
      // overwritten by the false value.
      result->asmList.push_back(asmCommands->branch(endLabel));
      result->asmList.push_back(asmCommands->label(elseLabel));
      if (!place(whenFalse)) {
        return std::make_shared<EvalResults>();
      }
    } catch (const ResourcesException& error) {
      reportError(error.what());
    }
    result->asmList.push_back(asmCommands->label(endLabel));
    result->text = "(" + condition->text + ") ? " + textOf(whenTrue) + " : " + textOf(whenFalse);
  } else if (isConstant(selector)) {
    // The value not taken is compiled first; its compile-time effects and
    // messages stay.
    const bool holds = selector->value.toInt() != 0;
    Result whenTrue;
    Result whenFalse;
    // With a condition of 1, child 2 is compiled first and child 1 second; with 0 the order is
    // reversed. Compile-time changes made by the value taken therefore come last.
    if (holds) {
      whenFalse = evaluateValue(2, "else");
      whenTrue = evaluateValue(1, "if");
    } else {
      whenTrue = evaluateValue(1, "if");
      whenFalse = evaluateValue(2, "else");
    }
    const Result& taken = holds ? whenTrue : whenFalse;
    if (taken) {
      const EvalResultValue* single = singleValue(taken);
      // A var is copied into a fresh register, and its own code has to come before the addi that
      // reads it. Any other single value is passed on with its type and kind, without code.
      if (hasType(single, VAR_TYPE_VAR)) {
        appendCode(*result, taken->asmList);
        const int32_t answer = Resources::nextRegister();
        result->setValue(VAR_TYPE_VAR, VALUE_KIND_NONE, Value(), answer);
        appendCode(*result, asmCommands->addi(answer, single->reg, 0));
      } else if (single) {
        result->setValue(single->varType, single->valueKind, single->value);
      } else {
        result->setValue(VAR_TYPE_NOTYPE, VALUE_KIND_NONE, Value());
      }
      result->text = "(" + condition->text + ") ? " + textOf(whenTrue) + " : " + textOf(whenFalse);
    }
  } else {
    reportError(ErrorMessages::text(31));
  }

  // Also reached when the condition had an unusable type, then with an empty text; the early
  // returns above enter no element.
  const Element element(ELEMENT_INST, result->text, scope->name, currentLine);
  enterElement(programGraph, *result, element);
  return result;
}

} // namespace vextro
