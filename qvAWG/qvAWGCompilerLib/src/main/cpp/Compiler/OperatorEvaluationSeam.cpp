// Comparisons, arithmetic, bitwise and logical operators, if and if-else,
// the conditional expression and the unary operators.
#include "Compiler/Compiler.hpp"

#include "Compiler/EvaluationSeam.hpp"

namespace vextro {

// The bodies need no return statement because throwNotBuilt is declared noreturn; with a helper
// that could return, control would run off the end of a function that owes a Result.
Compiler::Result Compiler::add(const Result&, const Result&, const Scope&) {
  throwNotBuilt("add");
}
Compiler::Result Compiler::subtract(const Result&, const Result&, const Scope&) {
  throwNotBuilt("subtract");
}
Compiler::Result Compiler::increment(const Result&, const Result&, const Scope&) {
  throwNotBuilt("increment");
}
Compiler::Result Compiler::decrement(const Result&, const Result&, const Scope&) {
  throwNotBuilt("decrement");
}
Compiler::Result Compiler::evalMultiply(const Result&, const Result&, const Scope&) {
  throwNotBuilt("evalMultiply");
}
// Division and modulo take no scope, unlike the other two-operand methods here.
Compiler::Result Compiler::evalDivide(const Result&, const Result&) {
  throwNotBuilt("evalDivide");
}
Compiler::Result Compiler::evalModulo(const Result&, const Result&) {
  throwNotBuilt("evalModulo");
}
Compiler::Result Compiler::evalBitAnd(const Result&, const Result&, const Scope&) {
  throwNotBuilt("evalBitAnd");
}
Compiler::Result Compiler::evalBitOr(const Result&, const Result&, const Scope&) {
  throwNotBuilt("evalBitOr");
}
// Both operands arrive as results, so their code has been built by the time of this call, the
// second one's included.
Compiler::Result Compiler::evalLogicalAnd(const Result&, const Result&, const Scope&) {
  throwNotBuilt("evalLogicalAnd");
}
Compiler::Result Compiler::evalLogicalOr(const Result&, const Result&, const Scope&) {
  throwNotBuilt("evalLogicalOr");
}
// The name passed on appears in the message, here "Internal compiler error: lessThan is not part
// of this build".
Compiler::Result Compiler::lessThan(const Result&, const Result&, const Scope&) {
  throwNotBuilt("lessThan");
}
Compiler::Result Compiler::greaterThan(const Result&, const Result&, const Scope&) {
  throwNotBuilt("greaterThan");
}
Compiler::Result Compiler::equals(const Result&, const Result&, const Scope&) {
  throwNotBuilt("equals");
}
Compiler::Result Compiler::invertCondition(const Result&, const Scope&) {
  throwNotBuilt("invertCondition");
}
// Takes the node rather than results, so nothing below it has been evaluated when this throws. On
// the way out through evalWhile, unwinding also ends a graph suspension held there.
Compiler::Result Compiler::evalIf(const Expression::Ptr_t&, const Scope&) {
  throwNotBuilt("evalIf");
}
Compiler::Result Compiler::evalIfElse(const Expression::Ptr_t&, const Scope&) {
  throwNotBuilt("evalIfElse");
}
// Like evalIf, gets the unevaluated node, so condition and alternatives are still uncompiled at
// this point.
Compiler::Result Compiler::evalConditional(const Expression::Ptr_t&, const Scope&) {
  throwNotBuilt("evalConditional");
}
Compiler::Result Compiler::evalNegate(const Expression::Ptr_t&, const Scope&) {
  throwNotBuilt("evalNegate");
}
Compiler::Result Compiler::evalPlus(const Expression::Ptr_t&, const Scope&) {
  throwNotBuilt("evalPlus");
}
Compiler::Result Compiler::evalInvert(const Expression::Ptr_t&, const Scope&) {
  throwNotBuilt("evalInvert");
}
Compiler::Result Compiler::evalNot(const Expression::Ptr_t&, const Scope&) {
  throwNotBuilt("evalNot");
}

} // namespace vextro
