#pragma once
// What the built-ins share: the argument tests, appending entries to a
// result, the checks of argument counts and the predefined constants.

#include "Builtins/CustomFunctionsException.hpp"
#include "CodeGen/Asm.hpp"
#include "FrontEnd/EvalResults.hpp"
#include "FrontEnd/Resources.hpp"
#include "FrontEnd/VarType.hpp"
#include "Messages/ErrorMessages.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vextro {

/// Its value is known while compiling.
inline bool isConst(const EvalResultValue& argument) {
  return argument.varType == VAR_TYPE_CONST || argument.varType == VAR_TYPE_CVAR;
}

/// Its value lives in its register at run time.
inline bool isVar(const EvalResultValue& argument) {
  return argument.varType == VAR_TYPE_VAR;
}

/// It depends on a parameter of a user function under analysis, so range
/// checks do not apply.
inline bool isArgKind(const EvalResultValue& argument) {
  return argument.valueKind == VALUE_KIND_ARG;
}

inline void append(EvalResults& result, Asm entry) {
  result.asmList.push_back(std::move(entry));
}

inline void append(EvalResults& result, AsmList entries) {
  for (Asm& entry : entries) {
    result.asmList.push_back(std::move(entry));
  }
}

/// The entry goes to the result, and its node becomes the result's.
inline void appendNode(EvalResults& result, Asm entry) {
  result.node = entry.node;
  append(result, std::move(entry));
}

/// Message 53 for a built-in that takes none.
inline void requireNoArguments(const std::string& function, const std::vector<EvalResultValue>& args) {
  if (!args.empty()) {
    throw CustomFunctionsException(ErrorMessages::format(53, function));
  }
}

/// A predefined constant of the scope as the built-ins use it.
inline int32_t predefinedConstant(const std::shared_ptr<Resources>& resources, const std::string& name) {
  return resources->getConst(name, true).value.toInt();
}

inline std::shared_ptr<EvalResults> voidResult() {
  return std::make_shared<EvalResults>(VAR_TYPE_VOID);
}

inline std::shared_ptr<EvalResults> emptyResult() {
  return std::make_shared<EvalResults>();
}

} // namespace vextro
