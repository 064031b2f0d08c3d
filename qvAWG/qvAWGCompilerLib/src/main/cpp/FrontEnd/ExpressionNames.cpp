/*
 * Turns the codes of node types, operators and commands into text. Each table is indexed by the
 * code itself, so a name has to stand at the position of its code, and a name inserted in the
 * middle would shift those behind it.
 */
#include "FrontEnd/Expression.hpp"

#include <array>

namespace vextro {

namespace {

// Codes outside the table give an empty string: with 13 names, 0 to 12 are looked up, while 13 and
// -1 are not.
template <size_t N> std::string expressionNameAt(const std::array<const char*, N>& names, int code) {
  return code >= 0 && static_cast<size_t>(code) < N ? names[static_cast<size_t>(code)] : "";
}

} // namespace

std::string expressionTypeToString(int type) {
  static const std::array<const char*, 13> names = {
      "eCOMMAND",  "eFUNCTION",  "eFUNCTIONCALL", "eVARIABLE", "eOPERATOR",     "eARRAY", "eARGLIST",
      "eDECLLIST", "ePARAMLIST", "eSTMTLIST",     "eLABEL",    "eVARIABLETYPE", "eVALUE",
  };
  return expressionNameAt(names, type);
}

std::string operatorToString(int operatorType) {
  // Positions count from 0, so "+" is code 0 and "==" is code 11.
  static const std::array<const char*, 22> names = {
      "+",  "-",  "*",  "/",  "%", ">>", "<<", ">",  "<",  "<=", ">=",
      "==", "!=", "++", "--", "&", "|",  "^",  "&&", "||", "=",  "",
  };
  return expressionNameAt(names, operatorType);
}

std::string commandTypeToString(int commandType) {
  static const std::array<const char*, 17> names = {
      "eIF",       "eIFELSE", "eSWITCH", "eCASE", "eFOR", "eWHILE", "eDOWHILE", "eREPEAT", "eCONDEXPR",
      "eCONTINUE", "eBREAK",  "eRETURN", "eNEG",  "ePOS", "eINV",   "eNOT",     "eNOCMD",
  };
  return expressionNameAt(names, commandType);
}

} // namespace vextro
