// User function definitions, calls (built-in calls among them) and return.
#include "Compiler/Compiler.hpp"

#include "Compiler/EvaluationSeam.hpp"

namespace vextro {

Compiler::Result Compiler::evalFunctionDefinition(const Expression::Ptr_t&, const Scope&) {
  throwNotBuilt("evalFunctionDefinition");
}
Compiler::Result Compiler::evalFunctionCall(const Expression::Ptr_t&, const Scope&) {
  throwNotBuilt("evalFunctionCall");
}
Compiler::Result Compiler::evalReturn(const Expression::Ptr_t&, const Scope&) {
  throwNotBuilt("evalReturn");
}

} // namespace vextro
