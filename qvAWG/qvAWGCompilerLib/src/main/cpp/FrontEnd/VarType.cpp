/*
 * Turns type and kind codes into their keywords and works out the type and kind that result from
 * two operands. Types come from a table, kinds from a fixed order of precedence. A range check
 * keeps codes outside the tables from being used as an index.
 */
#include "FrontEnd/VarType.hpp"

#include "Compiler/CompilerExceptions.hpp"
#include "Messages/ErrorMessages.hpp"

namespace vextro {

namespace {

constexpr int varTypeCount = 7;

constexpr const char* varTypeKeywords[varTypeCount] = {"notype", "void", "var", "string",
                                                       "const",  "wave", "cvar"};

// Row: the first operand, column: the second, both in code order
// (notype, void, var, string, const, wave, cvar).
// clang-format off
constexpr int combinedVarTypes[varTypeCount][varTypeCount] = {
    {0, 1, 2, 3, 4, 5, 6},
    {1, 1, 2, 3, 2, 5, 2},
    {2, 1, 2, 3, 2, 5, 2},
    {3, 1, 2, 3, 3, 5, 3},
    {4, 1, 2, 5, 4, 5, 6},
    {5, 1, 2, 5, 5, 5, 5},
    {6, 1, 2, 5, 6, 5, 6},
};
// clang-format on

bool isVarType(int code) {
  // The cast turns a negative code into a large unsigned number, so one comparison covers both
  // ends: -1 fails just as 7 does.
  return static_cast<unsigned>(code) < varTypeCount;
}

} // namespace

std::string varTypeToString(int varType) {
  return varTypeKeywords[isVarType(varType) ? varType : VAR_TYPE_NOTYPE];
}

std::string valueKindToString(int valueKind) {
  switch (valueKind) {
  case VALUE_KIND_BOOL:
    return "bool";
  case VALUE_KIND_ARG:
    return "arg";
  case VALUE_KIND_VECT:
    return "vect";
  default:
    return "none";
  }
}

int combineValueKinds(int first, int second) {
  if (first == VALUE_KIND_NONE) {
    return second;
  }
  if (second == VALUE_KIND_NONE) {
    return first;
  }
  // An argument outranks a bool, so bool with arg gives arg in either order.
  if (first == VALUE_KIND_ARG || second == VALUE_KIND_ARG) {
    return VALUE_KIND_ARG;
  }
  if (first == VALUE_KIND_BOOL || second == VALUE_KIND_BOOL) {
    return VALUE_KIND_BOOL;
  }
  return VALUE_KIND_NONE;
}

// Operand order matters: string then const gives string, const then string gives wave. An unknown
// code throws before the table is indexed and appears as notype in the message.
int combineVarTypes(int first, int second) {
  if (!isVarType(first) || !isVarType(second)) {
    throw VarTypeException(ErrorMessages::format(123, varTypeToString(first), varTypeToString(second)));
  }
  return combinedVarTypes[first][second];
}

} // namespace vextro
