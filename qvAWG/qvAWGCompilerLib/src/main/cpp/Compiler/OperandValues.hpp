#pragma once
// The tests every operation makes of its operands' results: an operand has
// a single value of a type when its result holds exactly one value of it;
// any other operand is "notype". Also what the operations share in building
// their results.

#include "Compiler/Compiler.hpp"
#include "Compiler/CompilerExceptions.hpp"
#include "FrontEnd/VarType.hpp"

#include <cstdint>
#include <memory>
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

inline bool hasType(const EvalResultValue* value, int varType) {
  return value && value->varType == varType;
}

/// The one value is a placeholder of a function parameter.
inline bool isPlaceholder(const Compiler::Result& result) {
  const EvalResultValue* value = singleValue(result);
  return value && value->valueKind == VALUE_KIND_ARG;
}

/// The node's child at the index; null when it has fewer.
inline const Expression::Ptr_t& childAt(const Expression::Ptr_t& node, size_t index) {
  static const Expression::Ptr_t none;
  return index < node->children.size() ? node->children[index] : none;
}

inline void appendCode(EvalResults& result, const AsmList& entries) {
  result.asmList.insert(result.asmList.end(), entries.begin(), entries.end());
}

/// Two compile-time numbers folded into one, no code.
inline Compiler::Result foldedNumber(const EvalResultValue& a, const EvalResultValue& b, double number) {
  auto result = std::make_shared<EvalResults>();
  result->setValue(combineVarTypes(a.varType, b.varType), combineValueKinds(a.valueKind, b.valueKind),
                   Value(number));
  return result;
}

/// The 32 bits a folded bitwise operation works on: rounded down; a number
/// beyond 32 bits warns and counts as 0x80000000.
inline uint32_t foldedBits(Compiler& compiler, const Value& value) {
  try {
    return static_cast<uint32_t>(AsmCommands::toImmediate(value.toDouble()));
  } catch (const ResourcesException& error) {
    compiler.reportWarning(error.what());
    return 0x80000000u;
  }
}

} // namespace vextro
