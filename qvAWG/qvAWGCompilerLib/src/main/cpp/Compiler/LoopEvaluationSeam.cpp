// Switch statements.
#include "Compiler/Compiler.hpp"

#include "Compiler/EvaluationSeam.hpp"

namespace vextro {

Compiler::Result Compiler::evalSwitch(const Expression::Ptr_t&, const Scope&) {
  throwNotBuilt("evalSwitch");
}

} // namespace vextro
