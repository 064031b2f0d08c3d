#pragma once
// The errors of the compiler's statement evaluation, its symbol table and
// instruction builders, and of combining variable types (ValueException,
// the fourth of the kind, stays beside Value). The compiler reports their
// text as an error at the line it compiles.

#include "CompilerExceptionClass.hpp"

namespace vextro {

QV_COMPILER_EXCEPTION_CLASS(CompilerException, "Compiler Exception")
QV_COMPILER_EXCEPTION_CLASS(ResourcesException, "Resource Exception")
QV_COMPILER_EXCEPTION_CLASS(VarTypeException, "VarType Exception")

} // namespace vextro
