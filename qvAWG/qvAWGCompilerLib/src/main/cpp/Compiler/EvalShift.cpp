/*
 * Compiles left and right shifts, folding two constants and otherwise emitting code made of
 * one-bit shifts. A constant amount becomes a fixed run of shift instructions, a var amount a pair
 * of counted loops, one for each sign. In every form a negative amount shifts the other way and
 * the amount is reduced modulo 32. The value is shifted in a new register, so the left operand's
 * register keeps its content.
 */
#include "Compiler/Compiler.hpp"

#include "Compiler/CompilerExceptions.hpp"
#include "Compiler/OperandValues.hpp"
#include "FrontEnd/Resources.hpp"
#include "Messages/ErrorMessages.hpp"

namespace vextro {

namespace {

/// A constant shift amount as a count of one-bit steps below 32; a negative
/// amount shifts the other way.
uint32_t shiftCount(const Value& amount, bool& rightShift) {
  // The 64-bit count lets the lowest 32-bit number be negated without overflow. An amount of -33
  // turns the direction round and gives 33 % 32, one step.
  int64_t count = AsmCommands::toImmediate(amount.toDouble());
  if (count < 0) {
    rightShift = !rightShift;
    count = -count;
  }
  return static_cast<uint32_t>(count % 32);
}

void append(AsmList& entries, const AsmList& more) {
  entries.insert(entries.end(), more.begin(), more.end());
}

} // namespace

Compiler::Result Compiler::evalShift(const Result& left, const Result& right, const Scope& scope,
                                     bool rightShift) {
  auto result = std::make_shared<EvalResults>();
  const EvalResultValue* leftValue = singleValue(left);
  const EvalResultValue* rightValue = singleValue(right);
  const bool leftVar = leftValue && leftValue->varType == VAR_TYPE_VAR;
  const bool rightVar = rightValue && rightValue->varType == VAR_TYPE_VAR;
  const std::string refusal = ErrorMessages::format(175, typeName(left), typeName(right));
  try {
    if (isConstant(leftValue) && isConstant(rightValue)) {
      const int32_t number = AsmCommands::toImmediate(leftValue->value.toDouble());
      bool towardsRight = rightShift;
      const uint32_t count = shiftCount(rightValue->value, towardsRight);
      // Shifting left as unsigned lets bits fall off the top without signed overflow. For 6 << -1
      // the direction has been turned, so this computes 6 >> 1, which is 3.
      const int32_t shifted =
          towardsRight ? number >> count : static_cast<int32_t>(static_cast<uint32_t>(number) << count);
      result->addValue(combineVarTypes(leftValue->varType, rightValue->varType),
                       combineValueKinds(leftValue->valueKind, rightValue->valueKind), Value(shifted));
      return result;
    }
    if (!leftVar && !rightVar) {
      reportError(refusal);
      return result;
    }

    // The operands' code comes first, as the registers read below are filled by it.
    append(result->asmList, left->asmList);
    append(result->asmList, right->asmList);
    const int32_t reg = Resources::nextRegister();
    result->addValue(VAR_TYPE_VAR,
                     combineValueKinds(leftValue ? leftValue->valueKind : VALUE_KIND_NONE,
                                       rightValue ? rightValue->valueKind : VALUE_KIND_NONE),
                     Value(), reg);
    int32_t source = 0;
    if (leftVar) {
      source = leftValue->reg;
    } else if (isConstant(leftValue)) {
      // A constant on the left with a var amount has no register yet, so it is loaded into one.
      source = Resources::nextRegister();
      append(result->asmList, asmCommands->addi(source, 0, leftValue->value));
    } else {
      reportError(refusal);
      return result;
    }

    if (isConstant(rightValue)) {
      bool towardsRight = rightShift;
      const uint32_t count = shiftCount(rightValue->value, towardsRight);
      // With a count of 0 this copy is the entire operation.
      append(result->asmList, asmCommands->addi(reg, source, 0));
      for (uint32_t i = 0; i < count; ++i) {
        result->asmList.push_back(towardsRight ? asmCommands->ssr(reg) : asmCommands->ssl(reg));
      }
      return result;
    }
    if (!rightVar) {
      reportError(refusal);
      return result;
    }

    // The sequencer shifts by one bit only: count the amount down in a loop,
    // a negative amount in the loop of the other direction. Each counter is
    // tested before its loop, so a multiple of 32 leaves the value as it is.
    const int32_t amount = rightValue->reg;
    const std::string positive = scope->newLabel("shift");
    const std::string end = scope->newLabel("end");
    append(result->asmList, asmCommands->addi(reg, source, 0));
    // Amounts above zero jump to the second half; zero and negative ones fall through.
    result->asmList.push_back(asmCommands->brgz(amount, positive));
    const int32_t counter = Resources::nextRegister();
    // The counter becomes 0 minus the amount, then keeps its low five bits: -33 gives 33 and then
    // 1. An amount of 0 gives 0 and leaves at the next test.
    result->asmList.push_back(asmCommands->setRegZero(counter));
    result->asmList.push_back(asmCommands->subr(counter, amount));
    append(result->asmList, asmCommands->andi(counter, counter, 31));
    // The loop tests its counter only at the bottom, so entering it with 0 would shift once too
    // often.
    result->asmList.push_back(asmCommands->brz(counter, end));
    const std::string negativeLoop = scope->newLabel("iloop");
    result->asmList.push_back(asmCommands->label(negativeLoop));
    result->asmList.push_back(rightShift ? asmCommands->ssl(reg) : asmCommands->ssr(reg));
    append(result->asmList, asmCommands->addi(counter, counter, -1));
    result->asmList.push_back(asmCommands->brgz(counter, negativeLoop));
    // Without this branch the negative case would run on into the positive loop.
    result->asmList.push_back(asmCommands->branch(end));
    result->asmList.push_back(asmCommands->label(positive));
    // Masking into the counter leaves the amount's register unchanged, so the var can still be
    // used after the shift.
    append(result->asmList, asmCommands->andi(counter, amount, 31));
    result->asmList.push_back(asmCommands->brz(counter, end));
    const std::string positiveLoop = scope->newLabel("loop");
    result->asmList.push_back(asmCommands->label(positiveLoop));
    result->asmList.push_back(rightShift ? asmCommands->ssr(reg) : asmCommands->ssl(reg));
    append(result->asmList, asmCommands->addi(counter, counter, -1));
    result->asmList.push_back(asmCommands->brgz(counter, positiveLoop));
    result->asmList.push_back(asmCommands->label(end));
  } catch (const ResourcesException& error) {
    // An operand beyond 32 bits.
    reportError(error.what());
  }
  return result;
}

} // namespace vextro
