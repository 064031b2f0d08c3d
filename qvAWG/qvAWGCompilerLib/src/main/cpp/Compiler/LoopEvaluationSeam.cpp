// Case labels.
#include "Compiler/Compiler.hpp"

#include "Compiler/EvaluationSeam.hpp"

namespace vextro {

// Throws before any code is emitted, so no Result is ever returned.
Compiler::Result Compiler::evalCaseLabel(const Expression::Ptr_t&, const Scope&, const Element&) {
  throwNotBuilt("evalCaseLabel");
}

} // namespace vextro
