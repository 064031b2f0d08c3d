#pragma once
// The tests every operation makes of its operands' results: an operand has
// a single value of a type when its result holds exactly one value of it;
// any other operand is "notype".

#include "Compiler/Compiler.hpp"
#include "FrontEnd/VarType.hpp"

#include <string>

namespace vextro {

/// The one value of the result; null for no result or not exactly one value.
inline const EvalResultValue* singleValue(const Compiler::Result& result) {
  return result && result->values.size() == 1 ? &result->values.front() : nullptr;
}

inline int singleType(const Compiler::Result& result) {
  const EvalResultValue* value = singleValue(result);
  return value ? value->varType : VAR_TYPE_NOTYPE;
}

/// The type's keyword as messages name it.
inline std::string typeName(const Compiler::Result& result) {
  return varTypeToString(singleType(result));
}

/// A compile-time number: a const or a cvar.
inline bool isConstant(const EvalResultValue* value) {
  return value && (value->varType == VAR_TYPE_CONST || value->varType == VAR_TYPE_CVAR);
}

} // namespace vextro
