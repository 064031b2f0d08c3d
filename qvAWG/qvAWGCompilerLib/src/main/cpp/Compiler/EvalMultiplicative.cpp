/*
 * Compiles multiplication, division and modulo by looking at the types of the two operands. Two
 * constants are folded into a number while compiling, a wave with a constant goes through
 * scaleWave, and a var times a constant becomes shift-and-add code on registers. Dividing a wave
 * by a constant reuses scaleWave with the reciprocal. A refused pair is reported and yields an
 * empty result rather than null.
 */
#include "Compiler/Compiler.hpp"

#include "Compiler/CompilerExceptions.hpp"
#include "Compiler/OperandValues.hpp"
#include "FrontEnd/Resources.hpp"
#include "Messages/ErrorMessages.hpp"

#include <cmath>

namespace vextro {

// Both orders of a mixed pair reach the same helper, swapped where needed: multiplyVarByConst
// takes the var first, scaleWave the constant first. Two vars match no branch and end in the
// error.
Compiler::Result Compiler::evalMultiply(const Result& left, const Result& right, const Scope&) {
  const EvalResultValue* a = singleValue(left);
  const EvalResultValue* b = singleValue(right);
  if (hasType(a, VAR_TYPE_VAR) && isConstant(b)) {
    return multiplyVarByConst(left, right);
  }
  if (isConstant(a) && hasType(b, VAR_TYPE_VAR)) {
    return multiplyVarByConst(right, left);
  }
  if (isConstant(a) && isConstant(b)) {
    return foldedNumber(*a, *b, a->value.toDouble() * b->value.toDouble());
  }
  if (hasType(a, VAR_TYPE_WAVE) && hasType(b, VAR_TYPE_WAVE)) {
    return waveOperation("multiply", left, right);
  }
  if (isConstant(a) && hasType(b, VAR_TYPE_WAVE)) {
    return scaleWave(left, right);
  }
  if (hasType(a, VAR_TYPE_WAVE) && isConstant(b)) {
    return scaleWave(right, left);
  }
  reportError(ErrorMessages::format(118, typeName(left), typeName(right)));
  return std::make_shared<EvalResults>();
}

Compiler::Result Compiler::evalDivide(const Result& left, const Result& right) {
  const EvalResultValue* a = singleValue(left);
  const EvalResultValue* b = singleValue(right);
  if (hasType(a, VAR_TYPE_VAR) || hasType(b, VAR_TYPE_VAR)) {
    reportError(ErrorMessages::text(184));
  } else if (isConstant(a) && isConstant(b)) {
    const double divisor = b->value.toDouble();
    if (divisor == 0.0) {
      reportError(ErrorMessages::text(40));
    } else {
      return foldedNumber(*a, *b, a->value.toDouble() / divisor);
    }
  } else if (isConstant(a) && hasType(b, VAR_TYPE_WAVE)) {
    reportError(ErrorMessages::text(41));
  } else if (hasType(a, VAR_TYPE_WAVE) && isConstant(b)) {
    const double divisor = b->value.toDouble();
    // Negative zero compares equal to 0.0 and is refused too.
    if (divisor == 0.0) {
      reportError(ErrorMessages::text(40));
    } else {
      // A wave divided by 4 is scaled by 0.25. The reciprocal overwrites the value in right
      // itself, so the caller's operand no longer holds the divisor afterwards.
      right->setValue(VAR_TYPE_CONST, VALUE_KIND_NONE, Value(1.0 / divisor));
      return scaleWave(right, left);
    }
  } else {
    reportError(ErrorMessages::format(119, typeName(left), typeName(right)));
  }
  return std::make_shared<EvalResults>();
}

Compiler::Result Compiler::evalModulo(const Result& left, const Result& right) {
  const EvalResultValue* a = singleValue(left);
  const EvalResultValue* b = singleValue(right);
  if (isConstant(a) && isConstant(b)) {
    // The dividend's sign, as fmod; a zero divisor gives NaN.
    return foldedNumber(*a, *b, std::fmod(a->value.toDouble(), b->value.toDouble()));
  }
  reportError(ErrorMessages::format(120, typeName(left), typeName(right)));
  return std::make_shared<EvalResults>();
}

// The sequencer has no multiplier: the var is shifted left bit by bit and
// added up wherever the factor has a bit set. Factors are taken as unsigned
// 32-bit numbers, so those from 2^31 on multiply modulo 2^32 too.
Compiler::Result Compiler::multiplyVarByConst(const Result& var, const Result& factor) {
  const double number = factor->getValue().toDouble();
  // The negated comparison also catches NaN, which is unequal even to itself. Infinity passes here
  // and is left to the upper limit below.
  if (!(number == std::floor(number)) || number < 0) {
    reportError(ErrorMessages::text(115));
    return std::make_shared<EvalResults>();
  }
  // This follows the whole-number check, so a fractional or negative factor is reported for
  // placeholders as well.
  if (isPlaceholder(var) || isPlaceholder(factor)) {
    return var;
  }
  if (number > 4294967295.0) {
    reportError(ErrorMessages::text(179));
    return std::make_shared<EvalResults>();
  }
  const uint64_t n = static_cast<uint64_t>(number);
  const int32_t source = var->values.empty() ? 0 : var->values.back().reg;
  // The highest bit to look at; a factor of 0 needs none.
  const uint64_t rounds =
      n == 0 ? 0 : static_cast<uint64_t>(std::ceil(std::log(static_cast<double>(n)) / 0.6931471805599453));

  const int32_t shifted = Resources::nextRegister();
  auto result = std::make_shared<EvalResults>();
  appendCode(*result, var->asmList);
  // A factor of 1 is a plain copy into a new register, so the result does not share the var's own.
  if (n == 1) {
    appendCode(*result, asmCommands->addi(shifted, source, 0));
    result->setValue(VAR_TYPE_VAR, VALUE_KIND_NONE, Value(), shifted);
    return result;
  }
  int32_t sum = shifted;
  // The sum starts with the share of bit 0: the source for an odd factor, zero for an even one.
  // For 2 it stays the same register as shifted, because a single shift is already the whole
  // product.
  if (n % 2 == 1) {
    sum = Resources::nextRegister();
    appendCode(*result, asmCommands->addi(sum, source, 0));
  } else if (n != 2) {
    sum = Resources::nextRegister();
    result->asmList.push_back(asmCommands->setRegZero(sum));
  }
  result->setValue(VAR_TYPE_VAR, VALUE_KIND_NONE, Value(), sum);
  appendCode(*result, asmCommands->addi(shifted, source, 0));
  result->asmList.push_back(asmCommands->ssl(shifted));
  // Without the second test a factor of 2 would add the register to itself and give four times the
  // var.
  if ((n & 2) != 0 && sum != shifted) {
    result->asmList.push_back(asmCommands->addr(sum, shifted));
  }
  // Bit 1 is done, so pass i shifts once more and handles bit i + 2. For a factor of 6 the sum is
  // 2x after bit 1, pass 0 shifts to 4x and adds it to make 6x, and pass 1 only shifts, as bit 3
  // is clear.
  for (uint64_t i = 0; i + 1 < rounds; ++i) {
    result->asmList.push_back(asmCommands->ssl(shifted));
    if (((n >> (i + 2)) & 1) != 0) {
      result->asmList.push_back(asmCommands->addr(sum, shifted));
    }
  }
  return result;
}

} // namespace vextro
