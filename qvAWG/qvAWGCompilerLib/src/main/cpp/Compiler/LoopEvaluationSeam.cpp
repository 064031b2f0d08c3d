// Switch statements and loops.
#include "Compiler/Compiler.hpp"

#include "Compiler/EvaluationSeam.hpp"

namespace vextro {

Compiler::Result Compiler::evalSwitch(const Expression::Ptr_t&, const Scope&) {
  throwNotBuilt("evalSwitch");
}
Compiler::Result Compiler::evalFor(const Expression::Ptr_t&, const Scope&) {
  throwNotBuilt("evalFor");
}
Compiler::Result Compiler::evalWhile(const Expression::Ptr_t&, const Scope&) {
  throwNotBuilt("evalWhile");
}
Compiler::Result Compiler::evalDoWhile(const Expression::Ptr_t&, const Scope&) {
  throwNotBuilt("evalDoWhile");
}
Compiler::Result Compiler::evalRepeat(const Expression::Ptr_t&, const Scope&) {
  throwNotBuilt("evalRepeat");
}

} // namespace vextro
