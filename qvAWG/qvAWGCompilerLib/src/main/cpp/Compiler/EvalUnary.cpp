/*
 * Compiles the unary minus, plus, bitwise inversion and logical not. Each method evaluates its one
 * operand first. Apart from plus, which hands the operand on, it then picks a path by the type of
 * the operand's single value: a var gets instructions appended after its own code and a new result
 * register, while a compile-time number is folded with no code added. These paths rewrite the
 * operand's result in place and return it; a negated wave instead comes back from scaleWaveBy.
 * What remains is reported through refuse.
 */
#include "Compiler/Compiler.hpp"

#include "Compiler/OperandValues.hpp"
#include "FrontEnd/Resources.hpp"
#include "Messages/ErrorMessages.hpp"

namespace vextro {

namespace {

Compiler::Result operandOf(Compiler& compiler, const Expression::Ptr_t& node, const Compiler::Scope& scope) {
  return compiler.evaluate(childAt(node, 0), scope);
}

/// The message for an operand that is missing or of a refused type.
Compiler::Result refuse(Compiler& compiler, int code, const Compiler::Result& operand) {
  // A missing operand is replaced by an empty result, so the caller still gets an object it can
  // read.
  if (!operand) {
    compiler.reportError(ErrorMessages::format(code, valueKindToString(VALUE_KIND_NONE)));
    return std::make_shared<EvalResults>();
  }
  compiler.reportError(ErrorMessages::format(code, typeName(operand)));
  return operand;
}

} // namespace

Compiler::Result Compiler::evalNegate(const Expression::Ptr_t& node, const Scope& scope) {
  const Result operand = operandOf(*this, node, scope);
  const EvalResultValue* value = singleValue(operand);
  if (hasType(value, VAR_TYPE_VAR)) {
    // The operand's register may be the variable's own, as evalVariable returns it, so the
    // negation goes to a new one and the variable keeps its value.
    const int32_t negated = Resources::nextRegister();
    const int32_t source = value->reg;
    operand->asmList.push_back(asmCommands->setRegZero(negated));
    // Computes 0 - x: with 5 in the source, the new register goes from 0 to -5.
    operand->asmList.push_back(asmCommands->subr(negated, source));
    operand->setValue(VAR_TYPE_VAR, VALUE_KIND_NONE, Value(), negated);
    return operand;
  }
  if (isConstant(value)) {
    // A cvar becomes a const here as well, since the negated number is no longer the variable
    // itself.
    operand->setValue(VAR_TYPE_CONST, VALUE_KIND_NONE, Value(-value->value.toDouble()));
    return operand;
  }
  if (hasType(value, VAR_TYPE_WAVE)) {
    return scaleWaveBy(-1, operand);
  }
  return refuse(*this, 103, operand);
}

Compiler::Result Compiler::evalPlus(const Expression::Ptr_t& node, const Scope& scope) {
  // No type check is made, so strings, waves and a null result pass through unchanged.
  return operandOf(*this, node, scope);
}

Compiler::Result Compiler::evalInvert(const Expression::Ptr_t& node, const Scope& scope) {
  const Result operand = operandOf(*this, node, scope);
  const EvalResultValue* value = singleValue(operand);
  if (hasType(value, VAR_TYPE_VAR)) {
    // -1 - x has every bit of x inverted.
    const int32_t inverted = Resources::nextRegister();
    const int32_t source = value->reg;
    appendCode(*operand, asmCommands->addi(inverted, 0, -1));
    operand->asmList.push_back(asmCommands->subr(inverted, source));
    operand->setValue(VAR_TYPE_VAR, VALUE_KIND_NONE, Value(), inverted);
    return operand;
  }
  if (isConstant(value)) {
    // The folding works on 32 bits: 5 becomes 0xFFFFFFFA, and a number out of range, counted as
    // 0x80000000, becomes 0x7FFFFFFF.
    operand->setValue(VAR_TYPE_CONST, VALUE_KIND_NONE, Value(~foldedBits(*this, value->value)));
    return operand;
  }
  return refuse(*this, 98, operand);
}

// Strings and waves are true when their text is not empty, so their
// negation is true for the empty text alone.
Compiler::Result Compiler::evalNot(const Expression::Ptr_t& node, const Scope& scope) {
  const Result operand = operandOf(*this, node, scope);
  const EvalResultValue* value = singleValue(operand);
  if (hasType(value, VAR_TYPE_VAR)) {
    const int32_t negated = Resources::nextRegister();
    const int32_t source = value->reg;
    const std::string zero = Resources::newLabel("nzero");
    const std::string end = Resources::newLabel("end");
    // The result starts as 0 and is set to 1 on the zero path alone. A source of 7 falls through
    // brz and jumps to the end with 0; a source of 0 jumps to the zero label and gets 1.
    operand->asmList.push_back(asmCommands->setRegZero(negated));
    operand->asmList.push_back(asmCommands->brz(source, zero));
    operand->asmList.push_back(asmCommands->branch(end));
    operand->asmList.push_back(asmCommands->label(zero));
    operand->asmList.push_back(asmCommands->setRegOne(negated));
    operand->asmList.push_back(asmCommands->label(end));
    operand->setValue(VAR_TYPE_VAR, VALUE_KIND_NONE, Value(), negated);
    return operand;
  }
  if (isConstant(value)) {
    operand->setValue(VAR_TYPE_CONST, VALUE_KIND_NONE, Value(int32_t(value->value.toInt() == 0)));
    return operand;
  }
  if (hasType(value, VAR_TYPE_STRING) || hasType(value, VAR_TYPE_WAVE)) {
    operand->setValue(VAR_TYPE_CONST, VALUE_KIND_NONE, Value(int32_t(value->value.toString().empty())));
    return operand;
  }
  return refuse(*this, 110, operand);
}

} // namespace vextro
