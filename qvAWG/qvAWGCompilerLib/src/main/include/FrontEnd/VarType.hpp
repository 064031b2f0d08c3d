#pragma once
// The two tags of every value the compiler handles: how it lives in the
// program (VarType) and where a compile-time value came from (ValueKind).
// Both are plain ints, so codes outside the tables pass through.

#include <string>

namespace vextro {

using VarType = int;
enum VarType_enum : int {
  VAR_TYPE_NOTYPE = 0,
  VAR_TYPE_VOID = 1,
  VAR_TYPE_VAR = 2,
  VAR_TYPE_STRING = 3,
  VAR_TYPE_CONST = 4,
  VAR_TYPE_WAVE = 5,
  VAR_TYPE_CVAR = 6,
};

using ValueKind = int;
enum ValueKind_enum : int {
  VALUE_KIND_NONE = 0,
  VALUE_KIND_BOOL = 1,
  VALUE_KIND_ARG = 2,
  VALUE_KIND_VECT = 3,
};

/// The keyword ("var", "cvar", ...); "notype" for 0 and every unknown code.
std::string varTypeToString(int varType);
/// "bool", "arg", "vect"; "none" for 0 and every unknown code.
std::string valueKindToString(int valueKind);

/// The kind of the result of an operation on two operands: a "none" operand
/// yields the other, then "arg" wins over "bool"; two "vect" give "none".
int combineValueKinds(int first, int second);
/// The type of the result of an operation on two operands, read from a table
/// that is not symmetric (const with string gives wave, string with const
/// string). A code outside 0 to 6 throws VarTypeException with message 123.
int combineVarTypes(int first, int second);

} // namespace vextro
