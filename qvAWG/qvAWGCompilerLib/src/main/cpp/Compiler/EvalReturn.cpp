/*
 * Compiles a return statement against the return type held by the scope. A var result is written
 * to the scope's return register at run time, while constants, strings and waves are handed over
 * as a compile-time value through setReturnValue. A branch to the innermost return label follows
 * where there is one, and the returned flag tells the enclosing statement list to stop. A type
 * mismatch gives an empty result without that flag, which also drops the code of the value.
 */
#include "Compiler/Compiler.hpp"

#include "Compiler/StatementSupport.hpp"
#include "FrontEnd/Resources.hpp"
#include "FrontEnd/VarType.hpp"
#include "Messages/ErrorMessages.hpp"
#include "Waveform/Wavetable.hpp"

namespace vextro {

Compiler::Result Compiler::evalReturn(const Expression::Ptr_t& node, const Scope& scope) {
  const int returnType = scope->getReturnType();
  auto result = std::make_shared<EvalResults>();
  const Expression::Ptr_t valueNode = node->children.empty() ? nullptr : node->children.front();
  if (!valueNode) {
    if (returnType != VAR_TYPE_VOID) {
      reportError(ErrorMessages::format(153, varTypeToString(returnType)));
      return std::make_shared<EvalResults>();
    }
    result->text = "return";
  } else {
    const Result value = evaluate(valueNode, scope);
    if (!value) {
      reportError(ErrorMessages::text(157));
      return result;
    }
    result->asmList = value->asmList;
    result->text = "return " + value->text;
    // The statement's element takes the place of its value's.
    programGraph.dropElement(value->elementId);

    // Anything but exactly one value counts as VAR_TYPE_NOTYPE, which fits none of the typed cases
    // below. Wherever fits holds there, single is therefore not null.
    const EvalResultValue* single = value->values.size() == 1 ? &value->values.front() : nullptr;
    const int givenType = single ? single->varType : VAR_TYPE_NOTYPE;
    const bool number = givenType == VAR_TYPE_CONST || givenType == VAR_TYPE_CVAR;
    bool fits = true;
    switch (returnType) {
    case VAR_TYPE_VAR:
      fits = number || givenType == VAR_TYPE_VAR;
      // A number is loaded by adding it to register 0, a var is copied by adding 0 to its
      // register.
      if (fits) {
        const int reg = scope->getReturnRegister();
        const AsmList copy =
            number ? asmCommands->addi(reg, 0, single->value) : asmCommands->addi(reg, single->reg, 0.0);
        result->asmList.insert(result->asmList.end(), copy.begin(), copy.end());
      }
      break;
    case VAR_TYPE_CONST:
    case VAR_TYPE_CVAR:
    case VAR_TYPE_STRING:
      fits = returnType == VAR_TYPE_STRING ? givenType == VAR_TYPE_STRING : number;
      if (fits) {
        result->addValue(VAR_TYPE_CONST, single->valueKind, single->value);
        scope->setReturnValue(single->value);
      }
      break;
    case VAR_TYPE_WAVE:
      // A string is accepted as the name of a waveform. One of kind VALUE_KIND_ARG skips the
      // lookup, and no return value is set for it.
      fits = givenType == VAR_TYPE_WAVE || givenType == VAR_TYPE_STRING;
      if (givenType == VAR_TYPE_WAVE) {
        result->addValue(VAR_TYPE_CONST, single->valueKind, single->value);
        scope->setReturnValue(single->value);
      } else if (fits && single->valueKind != VALUE_KIND_ARG) {
        // A waveform named by a string.
        const std::string name = single->value.toString();
        if (wavetable->exists(name)) {
          result->addValue(VAR_TYPE_WAVE, single->valueKind, single->value);
          scope->setReturnValue(single->value);
        } else {
          reportError(ErrorMessages::format(194, name));
        }
      }
      break;
    // An expression that yields no values is accepted here, and its code is still emitted.
    default:
      if (!value->values.empty()) {
        reportError(ErrorMessages::format(155, varTypeToString(givenType)));
        return std::make_shared<EvalResults>();
      }
      break;
    }
    if (!fits) {
      reportError(ErrorMessages::format(156, varTypeToString(returnType), varTypeToString(givenType)));
      return std::make_shared<EvalResults>();
    }
  }
  // The branch must come after the code that fills the return register, or that code would be
  // skipped.
  if (!returnLabels.empty()) {
    result->asmList.push_back(asmCommands->branch(returnLabels.back()));
  }
  result->returned = true;

  const Element element(ELEMENT_INST, result->text, scope->name, node->line);
  enterElement(programGraph, *result, element);
  return result;
}

} // namespace vextro
