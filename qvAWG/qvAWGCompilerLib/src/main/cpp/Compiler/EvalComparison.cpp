/*
 * Compiles <, > and ==, and provides the conversion to a truth value and its inversion. Two
 * constants are compared at once. With a register involved, the code computes a difference in a
 * test register and then branches on it to leave 0 or 1 in an answer register. The kind BOOL marks
 * values already known to be conditions, which lets toBool pass them through.
 */
#include "Compiler/Compiler.hpp"

#include "Compiler/CompilerExceptions.hpp"
#include "Compiler/OperandValues.hpp"
#include "FrontEnd/Resources.hpp"
#include "Messages/ErrorMessages.hpp"

#include <cmath>

namespace vextro {

namespace {

// The names give the operand order, since a constant on the left needs different arithmetic from
// one on the right.
enum class Comparison { VarConst, ConstVar, VarVar, ConstConst, Refused };

// Sorts a pair by where its values live; anything other than registers and constants, such as
// waves or strings, is refused.
Comparison comparisonOf(const EvalResultValue* first, const EvalResultValue* second) {
  const bool firstVar = hasType(first, VAR_TYPE_VAR);
  const bool secondVar = hasType(second, VAR_TYPE_VAR);
  if (firstVar && isConstant(second)) {
    return Comparison::VarConst;
  }
  if (isConstant(first) && secondVar) {
    return Comparison::ConstVar;
  }
  if (firstVar && secondVar) {
    return Comparison::VarVar;
  }
  if (isConstant(first) && isConstant(second)) {
    return Comparison::ConstConst;
  }
  return Comparison::Refused;
}

/// Both operands' code, whatever their types.
Compiler::Result operandsCode(const Compiler::Result& first, const Compiler::Result& second) {
  auto result = std::make_shared<EvalResults>();
  appendCode(*result, first->asmList);
  appendCode(*result, second->asmList);
  return result;
}

/// The tail of every run-time comparison: result is set to one answer, the
/// branch on test skips setting it to the other.
void appendAnswer(AsmCommands& asmCommands, EvalResults& result, int32_t test, int32_t answer,
                  bool startsTrue, bool branchOnZero, const std::string& prefix) {
  // Each comparison takes a new label, so that its branch lands behind its own code.
  const std::string label = Resources::newLabel(prefix);
  result.asmList.push_back(startsTrue ? asmCommands.setRegOne(answer) : asmCommands.setRegZero(answer));
  // For equality the answer starts at 1 and a zero difference jumps over the line that clears it.
  // A difference of 2 does not jump, and the answer becomes 0.
  result.asmList.push_back(branchOnZero ? asmCommands.brz(test, label) : asmCommands.brgz(test, label));
  result.asmList.push_back(startsTrue ? asmCommands.setRegZero(answer) : asmCommands.setRegOne(answer));
  result.asmList.push_back(asmCommands.label(label));
}

// Infinities and NaN do not count as whole.
bool isWhole(double number) {
  return std::isfinite(number) && number == std::floor(number);
}

/// first > second, or first < second as second > first; the operands' code,
/// the refusal and the folded type keep the written order. Registers hold
/// integers, so a constant bound is made whole first: A < b holds exactly
/// when A - ceil(b) + 1 is not above zero, A > b when A - floor(b) is above
/// zero.
Compiler::Result orderedComparison(Compiler& compiler, const Compiler::Result& first,
                                   const Compiler::Result& second, bool greater) {
  Compiler::Result result = operandsCode(first, second);
  const EvalResultValue* a = singleValue(first);
  const EvalResultValue* b = singleValue(second);
  const Comparison comparison = comparisonOf(a, b);
  if (comparison == Comparison::Refused) {
    compiler.reportError(ErrorMessages::format(124, typeName(first), typeName(second)));
    return result;
  }
  // Both directions become one question, whether high is above low. For x < 5, high is the
  // constant 5 and low is x.
  const EvalResultValue* high = greater ? a : b;
  const EvalResultValue* low = greater ? b : a;
  if (comparison == Comparison::ConstConst) {
    const bool holds = high->value.toDouble() > low->value.toDouble();
    result->setValue(combineVarTypes(a->varType, b->varType), VALUE_KIND_BOOL, Value(int32_t(holds)));
    return result;
  }
  AsmCommands& asmCommands = *compiler.asmCommands;
  // The difference goes to a register separate from the answer, because the branch still has to
  // read it after the answer has received its first value.
  const int32_t test = Resources::nextRegister();
  const int32_t answer = Resources::nextRegister();
  result->setValue(VAR_TYPE_VAR, VALUE_KIND_BOOL, Value(), answer);
  try {
    // Classified again, because the swap for < exchanges the two mixed cases: x < 5 is VarConst as
    // written but ConstVar as high and low.
    switch (comparisonOf(high, low)) {
    case Comparison::VarConst:
      // For x > 2.5 the test is x - 2: x at 3 gives 1 and keeps the answer 1, while x at 2 gives 0
      // and the answer is cleared.
      appendCode(*result, asmCommands.addi(test, high->reg, -std::floor(low->value.toDouble())));
      appendAnswer(asmCommands, *result, test, answer, true, false, "true");
      break;
    case Comparison::ConstVar:
      // For x < 2.5 the test is x - 3 + 1. With x at 2 it is 0, so no branch is taken and the
      // answer becomes 1; with x at 3 it is 1 and the answer stays 0.
      appendCode(*result, asmCommands.addi(test, low->reg, 1 - std::ceil(high->value.toDouble())));
      appendAnswer(asmCommands, *result, test, answer, false, false, "false");
      break;
    default:
      // subr works in place, so high is copied and the operand registers keep their values.
      appendCode(*result, asmCommands.addi(test, high->reg, 0));
      result->asmList.push_back(asmCommands.subr(test, low->reg));
      appendAnswer(asmCommands, *result, test, answer, true, false, "true");
      break;
    }
  } catch (const ResourcesException& error) {
    // A bound beyond 32 bits.
    compiler.reportError(error.what());
  }
  return result;
}

} // namespace

Compiler::Result Compiler::lessThan(const Result& first, const Result& second, const Scope&) {
  return orderedComparison(*this, first, second, false);
}

Compiler::Result Compiler::greaterThan(const Result& first, const Result& second, const Scope&) {
  return orderedComparison(*this, first, second, true);
}

// Tests for a zero difference. Fractional constants and large constants on the right are handled
// apart, as neither suits the plain subtraction by an immediate.
Compiler::Result Compiler::equals(const Result& first, const Result& second, const Scope&) {
  Result result = operandsCode(first, second);
  const EvalResultValue* a = singleValue(first);
  const EvalResultValue* b = singleValue(second);
  const Comparison comparison = comparisonOf(a, b);
  if (comparison == Comparison::Refused) {
    reportError(ErrorMessages::format(124, typeName(first), typeName(second)));
    return result;
  }
  if (comparison == Comparison::ConstConst) {
    // Values of different kinds are unequal: the double 1 of a literal is
    // not the int 1 of a folded comparison.
    result->setValue(VAR_TYPE_CVAR, VALUE_KIND_BOOL, Value(int32_t(a->value == b->value)));
    return result;
  }
  const bool varFirst = comparison == Comparison::VarConst;
  const EvalResultValue* constant = varFirst ? b : a;
  const EvalResultValue* var = varFirst ? a : b;
  // The 0 for two variables is only a filler, since no constant exists there to read.
  const double number = comparison == Comparison::VarVar ? 0 : constant->value.toDouble();
  if (comparison != Comparison::VarVar && !isWhole(number)) {
    // No register ever holds a fraction.
    const int32_t answer = Resources::nextRegister();
    result->setValue(VAR_TYPE_VAR, VALUE_KIND_BOOL, Value(), answer);
    result->asmList.push_back(asmCommands->setRegZero(answer));
    return result;
  }
  const int32_t test = Resources::nextRegister();
  try {
    if (comparison == Comparison::VarVar) {
      const int32_t answer = Resources::nextRegister();
      result->setValue(VAR_TYPE_VAR, VALUE_KIND_BOOL, Value(), answer);
      appendCode(*result, asmCommands->addi(test, a->reg, 0));
      result->asmList.push_back(asmCommands->subr(test, b->reg));
      appendAnswer(*asmCommands, *result, test, answer, true, true, "true");
    } else if (varFirst && number > 2147483647.0 && number <= 4294967295.0) {
      // -b does not fit a signed immediate: b gets a register of its own.
      const int32_t bound = Resources::nextRegister();
      const int32_t answer = Resources::nextRegister();
      result->setValue(VAR_TYPE_VAR, VALUE_KIND_BOOL, Value(), answer);
      // The bound is loaded by adding it to register 0 and then subtracted as a register, so its
      // negative is not needed as an immediate.
      appendCode(*result, asmCommands->addi(bound, 0, number));
      appendCode(*result, asmCommands->addi(test, var->reg, 0));
      result->asmList.push_back(asmCommands->subr(test, bound));
      appendAnswer(*asmCommands, *result, test, answer, true, true, "true");
    } else {
      const int32_t answer = Resources::nextRegister();
      result->setValue(VAR_TYPE_VAR, VALUE_KIND_BOOL, Value(), answer);
      // For x == 5 the test is x - 5, which is zero only when x holds 5. Operand order does not
      // matter, so 5 == x takes this path too.
      appendCode(*result, asmCommands->addi(test, var->reg, -number));
      appendAnswer(*asmCommands, *result, test, answer, true, true, "true");
    }
  } catch (const ResourcesException& error) {
    reportError(error.what());
  }
  return result;
}

// Turns an operand into 0 or 1. A missing operand gives an empty result, and a type without a
// truth value is reported while its code is kept.
Compiler::Result Compiler::toBool(const Result& operand, const Scope&) {
  if (!operand) {
    return std::make_shared<EvalResults>();
  }
  const EvalResultValue* value = singleValue(operand);
  // A condition already holds 0 or 1, so the same object is returned without further code.
  if (value && value->valueKind == VALUE_KIND_BOOL) {
    return operand;
  }
  auto result = std::make_shared<EvalResults>();
  appendCode(*result, operand->asmList);
  switch (value ? value->varType : VAR_TYPE_NOTYPE) {
  case VAR_TYPE_VAR: {
    const int32_t answer = Resources::nextRegister();
    const std::string label = Resources::newLabel("bool");
    // The answer starts at 0 and a zero value jumps over the line that sets it to 1, so 7 becomes
    // 1 and 0 stays 0.
    result->asmList.push_back(asmCommands->setRegZero(answer));
    result->asmList.push_back(asmCommands->brz(value->reg, label));
    result->asmList.push_back(asmCommands->setRegOne(answer));
    result->asmList.push_back(asmCommands->label(label));
    result->setValue(VAR_TYPE_VAR, VALUE_KIND_BOOL, Value(), answer);
    break;
  }
  case VAR_TYPE_CONST:
  case VAR_TYPE_CVAR:
    result->setValue(value->varType, VALUE_KIND_NONE, Value(int32_t(value->value.toInt() != 0)));
    break;
  case VAR_TYPE_STRING:
    // A string is true when it is not empty, and it becomes a numeric constant.
    result->setValue(VAR_TYPE_CONST, VALUE_KIND_NONE, Value(int32_t(!value->value.toString().empty())));
    break;
  default:
    reportError(ErrorMessages::format(17, typeName(operand)));
    break;
  }
  return result;
}

// Inverts a condition, converting the operand first unless it is one already. The result is
// changed in place: for a BOOL operand that is the caller's own object, whose code and value are
// then those of the inverted condition.
Compiler::Result Compiler::invertCondition(const Result& operand, const Scope& scope) {
  if (!operand) {
    return std::make_shared<EvalResults>();
  }
  const EvalResultValue* value = singleValue(operand);
  Result condition = value && value->valueKind == VALUE_KIND_BOOL ? operand : toBool(operand, scope);
  // Read again, because toBool may have returned a different object.
  value = singleValue(condition);
  switch (value ? value->varType : VAR_TYPE_NOTYPE) {
  case VAR_TYPE_VAR: {
    // Bit 0 of a 0/1 register flips, the other bits stay 0.
    const int32_t inverted = Resources::nextRegister();
    // XNOR with -2 works on the register as follows: 1 ^ -2 is -1, whose complement is 0, and 0 ^
    // -2 is -2, whose complement is 1.
    appendCode(*condition, asmCommands->xnori(inverted, value->reg, -2));
    condition->setValue(VAR_TYPE_VAR, VALUE_KIND_NONE, Value(), inverted);
    break;
  }
  case VAR_TYPE_CONST:
  case VAR_TYPE_CVAR:
    // XOR with 1 swaps 0 and 1 only, so it relies on the conversion above having reduced the
    // constant to one of them.
    condition->setValue(value->varType, VALUE_KIND_NONE, Value(value->value.toInt() ^ 1));
    break;
  default:
    reportError(ErrorMessages::format(16, typeName(condition)));
    break;
  }
  return condition;
}

} // namespace vextro
