#pragma once
// Error of the conversions and the comparison of a compile-time Value.

#include "CompilerExceptionClass.hpp"

namespace vextro {

/// Thrown through BOOST_THROW_EXCEPTION; what() is the message alone.
QV_COMPILER_EXCEPTION_CLASS(ValueException, "Value Exception")

} // namespace vextro
