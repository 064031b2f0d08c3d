/*
 * Builds the results of +, -, ++ and -- from operands that are already evaluated. A run-time
 * variable lives in a register, so work on it appends instructions to the operands' code;
 * constants, cvars and strings are computed on the spot. Waves go through the wave operations,
 * where subtraction is an addition with one side negated. Each operator picks its case by testing
 * the two operand types in turn, and a pair that matches no case is reported as an error.
 */
#include "Compiler/Compiler.hpp"

#include "Compiler/CompilerExceptions.hpp"
#include "Compiler/OperandValues.hpp"
#include "FrontEnd/Resources.hpp"
#include "Messages/ErrorMessages.hpp"
#include "Waveform/Wavetable.hpp"

namespace vextro {

namespace {

/// ++ and --: step is +1 or -1, refusal the message of the operator.
Compiler::Result stepVariable(Compiler& compiler, const Compiler::Result& left, const Compiler::Result& right,
                              const Compiler::Scope& scope, int32_t step, int refusal) {
  auto result = std::make_shared<EvalResults>();
  // The side that carries a value tells the two forms apart: the left operand belongs to x++, the
  // right one to ++x.
  const EvalResultValue* before = singleValue(left);
  const EvalResultValue* after = singleValue(right);
  const auto changeCvar = [&](const std::string& name, double value) {
    try {
      // The kind is reset to none, because a stepped value no longer carries the kind it was
      // assigned with.
      scope->setCvar(name, VALUE_KIND_NONE, value);
    } catch (const ResourcesException&) {
      compiler.reportError(ErrorMessages::format(refusal, "cvar", name));
    }
  };
  try {
    if (hasType(before, VAR_TYPE_VAR)) {
      appendCode(*result, left->asmList);
      // x++ yields the value from before the step, so it is copied to a new register first. With x
      // at 5 and step 1, the new register holds 5 and x's own register then becomes 6. Swapping
      // the two addi calls would hand out 6.
      const int32_t old = Resources::nextRegister();
      result->setValue(VAR_TYPE_VAR, VALUE_KIND_NONE, Value(), old);
      appendCode(*result, compiler.asmCommands->addi(old, before->reg, 0));
      appendCode(*result, compiler.asmCommands->addi(before->reg, before->reg, step));
    } else if (hasType(after, VAR_TYPE_VAR)) {
      appendCode(*result, right->asmList);
      // ++x needs no copy: the result is the variable's own register, read after the step has been
      // added to it.
      result->setValue(VAR_TYPE_VAR, VALUE_KIND_NONE, Value(), after->reg);
      appendCode(*result, compiler.asmCommands->addi(after->reg, after->reg, step));
    } else if (hasType(before, VAR_TYPE_CVAR)) {
      // A cvar changes during compilation, so no instruction is emitted. From 5, c++ gives 5 as
      // its result and stores 6 under the operand's name.
      const double old = before->value.toDouble();
      result->setValue(VAR_TYPE_CVAR, VALUE_KIND_NONE, Value(old));
      changeCvar(left->text, old + step);
    } else if (hasType(after, VAR_TYPE_CVAR)) {
      // The prefix form gives the stepped value both to the scope and to the result: from 5, ++c
      // stores and returns 6.
      const double changed = after->value.toDouble() + step;
      changeCvar(right->text, changed);
      result->setValue(VAR_TYPE_CVAR, VALUE_KIND_NONE, Value(changed));
    } else if (before) {
      // Values of other types, such as constants, strings and waves, cannot be stepped. The
      // message names the operand's type and text, and the result stays without a value.
      compiler.reportError(ErrorMessages::format(refusal, typeName(left), left->text));
    } else if (after) {
      compiler.reportError(ErrorMessages::format(refusal, typeName(right), right->text));
    }
  } catch (const ResourcesException& error) {
    compiler.reportError(error.what());
  }
  return result;
}

/// A wave and a constant level added: the level becomes a flat wave of the
/// wave's length, written first where levelFirst; negateWave subtracts the
/// wave from the level. A parameter placeholder has no length to measure; it
/// passes unchanged.
Compiler::Result addLevel(Compiler& compiler, const Compiler::Result& wave, double level, bool levelFirst,
                          bool negateWave) {
  // The value is used without a null check: callers must have established that the operand is a
  // single wave.
  const EvalResultValue* value = singleValue(wave);
  if (value->valueKind == VALUE_KIND_ARG) {
    return wave;
  }
  // The flat wave has to match the other operand sample for sample, so its length is looked up
  // under the wave's name.
  const auto length = static_cast<int32_t>(compiler.wavetable->getLength(value->value.toString()));
  if (!levelFirst) {
    return compiler.waveOperation("add", wave, compiler.rectWave(length, level));
  }
  // Level minus wave is computed as level plus the wave scaled by -1, so a level of 1 and a sample
  // of 0.25 give 1 + (-0.25) = 0.75.
  const Compiler::Result term = negateWave ? compiler.scaleWaveBy(-1, wave) : wave;
  return compiler.waveOperation("add", compiler.rectWave(length, level), term);
}

} // namespace

// Tries the operand pairs from run-time variables to constants, strings and waves. Where a
// register is involved, the operands' code is appended before the addition that reads their
// registers.
Compiler::Result Compiler::add(const Result& first, const Result& second, const Scope&) {
  auto result = std::make_shared<EvalResults>();
  const EvalResultValue* a = singleValue(first);
  const EvalResultValue* b = singleValue(second);
  const bool varA = hasType(a, VAR_TYPE_VAR);
  const bool varB = hasType(b, VAR_TYPE_VAR);
  try {
    if (varA && isConstant(b)) {
      appendCode(*result, first->asmList);
      // The sum gets its own register, so that the variable keeps its value after x + 3.
      const int32_t sum = Resources::nextRegister();
      result->setValue(VAR_TYPE_VAR, VALUE_KIND_NONE, Value(), sum);
      appendCode(*result, asmCommands->addi(sum, a->reg, b->value));
    } else if (isConstant(a) && varB) {
      appendCode(*result, second->asmList);
      const int32_t sum = Resources::nextRegister();
      result->setValue(VAR_TYPE_VAR, VALUE_KIND_NONE, Value(), sum);
      appendCode(*result, asmCommands->addi(sum, b->reg, a->value));
    } else if (varA && varB) {
      appendCode(*result, first->asmList);
      appendCode(*result, second->asmList);
      const int32_t sum = Resources::nextRegister();
      result->setValue(VAR_TYPE_VAR, VALUE_KIND_NONE, Value(), sum);
      // addr adds into its first register. The left operand is therefore copied to the new
      // register and the right one added there, which leaves both source registers as they were.
      appendCode(*result, asmCommands->addi(sum, a->reg, 0));
      result->asmList.push_back(asmCommands->addr(sum, b->reg));
    } else if (isConstant(a) && isConstant(b)) {
      // The folding helper builds the complete result, so the empty one prepared above is not used
      // here.
      return foldedNumber(*a, *b, a->value.toDouble() + b->value.toDouble());
    } else if (hasType(a, VAR_TYPE_STRING) && hasType(b, VAR_TYPE_STRING)) {
      // Strings are joined in written order: "ab" + "c" becomes "abc", with a kind combined from
      // both sides.
      result->setValue(VAR_TYPE_STRING, combineValueKinds(a->valueKind, b->valueKind),
                       Value(a->value.toString() + b->value.toString()));
    } else if (hasType(a, VAR_TYPE_WAVE) && hasType(b, VAR_TYPE_WAVE)) {
      return waveOperation("add", first, second);
    } else if (hasType(a, VAR_TYPE_WAVE) && isConstant(b)) {
      // The flags keep the written order: here the wave is the first term, in the next case the
      // level is.
      return addLevel(*this, first, b->value.toDouble(), false, false);
    } else if (isConstant(a) && hasType(b, VAR_TYPE_WAVE)) {
      return addLevel(*this, second, a->value.toDouble(), true, false);
    } else {
      reportError(ErrorMessages::format(96, typeName(first), typeName(second)));
    }
  } catch (const ResourcesException& error) {
    // A constant beyond 32 bits.
    reportError(error.what());
  }
  return result;
}

// Mirrors add, except that order now matters and strings have no case of their own, so they end in
// the error branch.
Compiler::Result Compiler::subtract(const Result& first, const Result& second, const Scope&) {
  auto result = std::make_shared<EvalResults>();
  const EvalResultValue* a = singleValue(first);
  const EvalResultValue* b = singleValue(second);
  const bool varA = hasType(a, VAR_TYPE_VAR);
  const bool varB = hasType(b, VAR_TYPE_VAR);
  try {
    if (varA && isConstant(b)) {
      appendCode(*result, first->asmList);
      const int32_t difference = Resources::nextRegister();
      result->setValue(VAR_TYPE_VAR, VALUE_KIND_NONE, Value(), difference);
      // A constant is subtracted by adding its negative: x - 3 becomes an addi with -3.
      appendCode(*result, asmCommands->addi(difference, a->reg, -b->value.toDouble()));
    } else if (isConstant(a) && varB) {
      appendCode(*result, second->asmList);
      const int32_t difference = Resources::nextRegister();
      result->setValue(VAR_TYPE_VAR, VALUE_KIND_NONE, Value(), difference);
      // The constant must be on the left of the subtraction, so it is loaded first by adding it to
      // register 0, and the variable is then subtracted in place. For 10 - x with x at 4 the
      // register goes from 10 to 6.
      appendCode(*result, asmCommands->addi(difference, 0, a->value));
      result->asmList.push_back(asmCommands->subr(difference, b->reg));
    } else if (varA && varB) {
      appendCode(*result, first->asmList);
      appendCode(*result, second->asmList);
      const int32_t difference = Resources::nextRegister();
      result->setValue(VAR_TYPE_VAR, VALUE_KIND_NONE, Value(), difference);
      // subr changes its first register, so the left operand is copied and x itself stays intact.
      appendCode(*result, asmCommands->addi(difference, a->reg, 0));
      result->asmList.push_back(asmCommands->subr(difference, b->reg));
    } else if (isConstant(a) && isConstant(b)) {
      return foldedNumber(*a, *b, a->value.toDouble() - b->value.toDouble());
    } else if (hasType(a, VAR_TYPE_WAVE) && hasType(b, VAR_TYPE_WAVE)) {
      return waveOperation("add", first, scaleWaveBy(-1, second));
    } else if (hasType(a, VAR_TYPE_WAVE) && isConstant(b)) {
      // Wave minus level needs no scaling of the wave: the level is negated and added, so w - 0.5
      // becomes w + (-0.5).
      return addLevel(*this, first, -b->value.toDouble(), false, false);
    } else if (isConstant(a) && hasType(b, VAR_TYPE_WAVE)) {
      // Here the wave is the part to negate, hence the last flag; the level stays positive and
      // comes first.
      return addLevel(*this, second, a->value.toDouble(), true, true);
    } else {
      reportError(ErrorMessages::format(97, typeName(first), typeName(second)));
    }
  } catch (const ResourcesException& error) {
    reportError(error.what());
  }
  return result;
}

Compiler::Result Compiler::increment(const Result& left, const Result& right, const Scope& scope) {
  return stepVariable(*this, left, right, scope, 1, 95);
}

Compiler::Result Compiler::decrement(const Result& left, const Result& right, const Scope& scope) {
  return stepVariable(*this, left, right, scope, -1, 94);
}

} // namespace vextro
