/*
 * Computes bitwise and logical AND and OR with one shared routine, driven by a small table that
 * holds what differs between the two. Operands in registers produce instructions, and two
 * constants are folded at once. The logical forms first turn both operands into truth values and
 * then use the bitwise path, so that path also treats condition constants specially.
 */
#include "Compiler/Compiler.hpp"

#include "Compiler/CompilerExceptions.hpp"
#include "Compiler/OperandValues.hpp"
#include "FrontEnd/Resources.hpp"
#include "Messages/ErrorMessages.hpp"

namespace vextro {

namespace {

/// What tells bitwise AND from bitwise OR.
struct BitOperation {
  // The form for a register and a constant yields a list of instructions, while the one for two
  // registers yields a single instruction that works in place on its first register.
  AsmList (AsmCommands::*immediate)(int32_t, int32_t, const Value&);
  Asm (AsmCommands::*registers)(int32_t, int32_t);
  uint32_t (*fold)(uint32_t, uint32_t);
  /// A condition constant of this truth decides the result alone.
  bool deciding;
  int refusal;
};

// False settles an AND and true settles an OR, whatever the other side is; the fifth field holds
// this truth.
const BitOperation bitAnd{&AsmCommands::andi, &AsmCommands::andr,
                          [](uint32_t a, uint32_t b) { return a & b; }, false, 121};
const BitOperation bitOr{&AsmCommands::ori, &AsmCommands::orr, [](uint32_t a, uint32_t b) { return a | b; },
                         true, 122};

Compiler::Result combineBits(Compiler& compiler, const BitOperation& operation, const Compiler::Result& left,
                             const Compiler::Result& right, const Compiler::Scope& scope) {
  auto result = std::make_shared<EvalResults>();
  const EvalResultValue* a = singleValue(left);
  const EvalResultValue* b = singleValue(right);
  AsmCommands& asmCommands = *compiler.asmCommands;
  try {
    const bool varLeft = hasType(a, VAR_TYPE_VAR) && isConstant(b);
    // Both operations are commutative, so variable and constant are sorted out here and share one
    // path in either order.
    if (varLeft || (isConstant(a) && hasType(b, VAR_TYPE_VAR))) {
      const Compiler::Result& var = varLeft ? left : right;
      const EvalResultValue& varValue = varLeft ? *a : *b;
      const EvalResultValue& constant = varLeft ? *b : *a;
      if (constant.valueKind == VALUE_KIND_BOOL) {
        if (constant.value.toBool() == operation.deciding) {
          // The var's code is dropped: it cannot change the answer.
          result->setValue(constant.varType, VALUE_KIND_BOOL, constant.value);
          return result;
        }
        // The constant left over is neutral, as in x AND true, so the answer is simply the truth
        // of the variable and no combining instruction is needed.
        const Compiler::Result condition = compiler.toBool(var, scope);
        appendCode(*result, condition->asmList);
        const EvalResultValue& last = condition->values.back();
        result->setValue(VAR_TYPE_VAR, combineValueKinds(last.valueKind, constant.valueKind), Value(),
                         last.reg);
        return result;
      }
      appendCode(*result, var->asmList);
      // A new register takes the answer, so the variable's own bits are not overwritten.
      const int32_t answer = Resources::nextRegister();
      result->setValue(VAR_TYPE_VAR, combineValueKinds(varValue.valueKind, constant.valueKind), Value(),
                       answer);
      appendCode(*result, (asmCommands.*operation.immediate)(answer, varValue.reg, constant.value));
    } else if (hasType(a, VAR_TYPE_VAR) && hasType(b, VAR_TYPE_VAR)) {
      appendCode(*result, left->asmList);
      appendCode(*result, right->asmList);
      const int32_t answer = Resources::nextRegister();
      result->setValue(VAR_TYPE_VAR, combineValueKinds(a->valueKind, b->valueKind), Value(), answer);
      // The left operand is copied first because the next instruction overwrites its first
      // register. With 6 and 3, AND leaves 2 in the copy and OR leaves 7.
      appendCode(*result, asmCommands.addi(answer, a->reg, 0));
      result->asmList.push_back((asmCommands.*operation.registers)(answer, b->reg));
    } else if (isConstant(a) && isConstant(b)) {
      // Constants are folded as unsigned 32-bit patterns, not as doubles.
      const uint32_t first = foldedBits(compiler, a->value);
      const uint32_t second = foldedBits(compiler, b->value);
      result->setValue(combineVarTypes(a->varType, b->varType), combineValueKinds(a->valueKind, b->valueKind),
                       Value(operation.fold(first, second)));
    } else {
      compiler.reportError(ErrorMessages::format(operation.refusal, typeName(left), typeName(right)));
    }
  } catch (const ResourcesException& error) {
    // A constant beyond 32 bits.
    compiler.reportError(error.what());
  }
  return result;
}

} // namespace

Compiler::Result Compiler::evalBitAnd(const Result& left, const Result& right, const Scope& scope) {
  return combineBits(*this, bitAnd, left, right, scope);
}

Compiler::Result Compiler::evalBitOr(const Result& left, const Result& right, const Scope& scope) {
  return combineBits(*this, bitOr, left, right, scope);
}

// Both operands are evaluated already, so there is no short circuit; two
// 0/1 registers combine bit by bit into the logical answer.
Compiler::Result Compiler::evalLogicalAnd(const Result& left, const Result& right, const Scope& scope) {
  // The conversion must come before the bits are combined: 1 and 2 are both true, yet 1 & 2 is 0.
  // As truth values they give 1 & 1 = 1.
  const Result first = toBool(left, scope);
  const Result second = toBool(right, scope);
  return evalBitAnd(first, second, scope);
}

Compiler::Result Compiler::evalLogicalOr(const Result& left, const Result& right, const Scope& scope) {
  const Result first = toBool(left, scope);
  const Result second = toBool(right, scope);
  return evalBitOr(first, second, scope);
}

} // namespace vextro
