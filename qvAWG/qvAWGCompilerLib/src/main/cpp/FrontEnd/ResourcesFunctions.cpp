/*
 * Declares functions in scopes, finds them by name and argument types, and keeps what they return.
 * addFunction gives a function its scope, addParameter then fills it, and createScope swaps it for
 * a fresh one that starts from the recorded parameters. Lookups go from the inner scope outwards
 * through the parents. Return data hangs on the nearest scope with a non-zero return type, which
 * the scopes nested in a function body reach through functionScope.
 */
#include "FrontEnd/Resources.hpp"

#include "Compiler/CompilerExceptions.hpp"
#include "FrontEnd/Expression.hpp"
#include "FrontEnd/VarType.hpp"
#include "Messages/ErrorMessages.hpp"

#include <boost/algorithm/string/replace.hpp>

#include <algorithm>
#include <utility>

namespace vextro {

namespace {

// var, const and cvar are interchangeable at every position.
std::string numericTypesAsOne(std::string text) {
  // The order matters: cvar becomes const first and then var along with the rest.
  // "(cvar,const,wave)" ends as "(var,var,wave)"; the other way round, cvar would stop at const.
  boost::algorithm::replace_all(text, "cvar", "const");
  boost::algorithm::replace_all(text, "const", "var");
  return text;
}

} // namespace

Resources::Function::Function(std::string name, std::string signature, int returnType)
    : name(std::move(name)), signature(std::move(signature)), returnType(returnType) {}

// Records the parameter twice: in the current scope, and in parameters as the pattern for later
// scopes. The scope must be set already, as addFunction does.
void Resources::Function::addParameter(const std::string& parameterName, int type) {
  switch (type) {
  case VAR_TYPE_VAR:
    // A function with a var parameter may return only void or var; the check throws before
    // anything is added.
    if (returnType != VAR_TYPE_VOID && returnType != VAR_TYPE_VAR) {
      throw ResourcesException(ErrorMessages::format(145, name, varTypeToString(returnType)));
    }
    scope->addVar(parameterName, VALUE_KIND_ARG);
    break;
  case VAR_TYPE_STRING:
    scope->addString(parameterName, VALUE_KIND_ARG);
    break;
  case VAR_TYPE_CONST:
    scope->addConst(parameterName, VALUE_KIND_ARG);
    break;
  case VAR_TYPE_WAVE:
    scope->addWave(parameterName, VALUE_KIND_ARG);
    break;
  case VAR_TYPE_CVAR:
    scope->addCvar(parameterName, VALUE_KIND_ARG);
    break;
  default:
    throw ResourcesException(ErrorMessages::format(55, varTypeToString(type), name, parameterName,
                                                   "const, cvar, string, wave or var"));
  }
  Variable parameter;
  parameter.varType = type;
  // Holds no value yet but counts as assigned, and createScope copies it in this state.
  parameter.value = Value();
  parameter.name = parameterName;
  parameter.assigned = true;
  parameters.push_back(std::move(parameter));
}

// A lone parameter arrives as its own node, several as a list. A null node means no parameters,
// and null list entries are skipped.
void Resources::Function::addParameters(const std::shared_ptr<Expression>& parameterNodes) {
  if (!parameterNodes) {
    return;
  }
  if (parameterNodes->type != ePARAMLIST) {
    addParameter(parameterNodes->name, parameterNodes->varType);
    return;
  }
  for (const Expression::Ptr_t& node : parameterNodes->children) {
    if (node) {
      addParameter(node->name, node->varType);
    }
  }
}

bool Resources::Function::matches(const std::string& otherName, const std::string& argumentText) const {
  if (otherName != name) {
    return false;
  }
  // Two characters or fewer mean no arguments, so an empty text and "()" match each other.
  if (argumentText.size() <= 2 && signature.size() <= 2) {
    return true;
  }
  return numericTypesAsOne(argumentText) == numericTypesAsOne(signature);
}

// Gives the function an empty scope with the same parent and return data, so that variables from
// earlier use do not carry over.
void Resources::Function::createScope() {
  const int savedReturnType = scope->returnType;
  const Value savedReturnValue = scope->returnValue;
  const int savedReturnRegister = scope->returnRegister;
  // Read before the reset, since the old scope may be destroyed there.
  const std::weak_ptr<Resources> definingScope = scope->parent;
  scope.reset();
  scope = std::make_shared<Resources>(name + signature, definingScope);
  // The parameters start again without values.
  scope->variables = parameters;
  scope->returnType = savedReturnType;
  scope->returnValue = savedReturnValue;
  scope->returnRegister = savedReturnRegister;
}

// Only this scope is checked for a clash, so a function of an outer scope can be hidden by the
// same one here. Since numeric types count as one, f(var) clashes with f(const) but not with
// f(wave).
std::shared_ptr<Resources::Function> Resources::addFunction(const std::string& functionName,
                                                            const std::string& signature, int type) {
  const bool taken =
      std::any_of(functions.begin(), functions.end(), [&](const std::shared_ptr<Function>& function) {
        return function->matches(functionName, signature);
      });
  if (taken) {
    throw ResourcesException(ErrorMessages::format(146, functionName));
  }
  auto function = std::make_shared<Function>(functionName, signature, type);
  function->scope = std::make_shared<Resources>(functionName, std::weak_ptr<Resources>(shared_from_this()));
  // Marks the scope as the one where functionScope stops, provided the type is not zero.
  function->scope->returnType = type;
  functions.push_back(function);
  return function;
}

// The innermost match wins; null means that no scope up to the root has one.
std::shared_ptr<Resources::Function> Resources::findFunction(const std::string& functionName,
                                                             const std::string& argumentText) {
  for (const auto& function : functions) {
    if (function->matches(functionName, argumentText)) {
      return function;
    }
  }
  const auto enclosing = parent.lock();
  return enclosing ? enclosing->findFunction(functionName, argumentText) : nullptr;
}

bool Resources::functionExists(const std::string& functionName, const std::string& argumentText) {
  // Without argument text the name alone decides, whatever the signature.
  if (!argumentText.empty()) {
    return findFunction(functionName, argumentText) != nullptr;
  }
  std::shared_ptr<Resources> keep;
  for (Resources* scopeOnPath = this; scopeOnPath;) {
    for (const auto& function : scopeOnPath->functions) {
      if (function->name == functionName) {
        return true;
      }
    }
    // keep holds the parent alive while the raw pointer is in use. The old scope is let go only
    // after its parent has been locked.
    keep = scopeOnPath->parent.lock();
    scopeOnPath = keep.get();
  }
  return false;
}

// Lists inner scopes first, and includes outer functions that an inner one hides.
std::vector<std::string> Resources::listFunctions(const std::string& functionName) {
  std::vector<std::string> listed;
  for (const auto& function : functions) {
    if (function->name == functionName) {
      listed.push_back(function->name + function->signature);
    }
  }
  if (const auto enclosing = parent.lock()) {
    const std::vector<std::string> outer = enclosing->listFunctions(functionName);
    listed.insert(listed.end(), outer.begin(), outer.end());
  }
  return listed;
}

bool Resources::hasMain() const {
  return std::any_of(functions.begin(), functions.end(),
                     [](const std::shared_ptr<Function>& function) { return function->name == "main"; });
}

// Walks outwards to the nearest scope with a return type and throws when there is none, as outside
// a function. The reference does not keep that scope alive; its owners must.
Resources& Resources::functionScope() {
  std::shared_ptr<Resources> keep;
  for (Resources* scopeOnPath = this; scopeOnPath;) {
    if (scopeOnPath->returnType != 0) {
      return *scopeOnPath;
    }
    keep = scopeOnPath->parent.lock();
    scopeOnPath = keep.get();
  }
  throw ResourcesException(ErrorMessages::text(148));
}

int Resources::getReturnType() {
  return functionScope().returnType;
}

int Resources::getReturnRegister() {
  return functionScope().returnRegister;
}

Value Resources::getReturnValue() {
  return functionScope().returnValue;
}

void Resources::setReturnRegister(int reg) {
  // Looked up first, so that outside a function the exception comes before any register is
  // changed.
  const Resources& target = functionScope();
  std::shared_ptr<Resources> keep;
  for (Resources* scopeOnPath = this; scopeOnPath;) {
    // Set on each scope on the way: for a block in a loop in a function, all three get the
    // register.
    scopeOnPath->returnRegister = reg;
    if (scopeOnPath == &target) {
      return;
    }
    keep = scopeOnPath->parent.lock();
    scopeOnPath = keep.get();
  }
}

void Resources::setReturnValue(const Value& value) {
  // Called only for its exception: storeReturnValue dereferences the parent unchecked and relies
  // on a function scope further out.
  functionScope();
  storeReturnValue(value);
}

void Resources::setReturnValue(double value) {
  setReturnValue(Value(value));
}

void Resources::storeReturnValue(const Value& value) {
  // A locked scope keeps its old value and passes nothing on to its parents.
  if (locked) {
    return;
  }
  // A scope without a return type hands the value outwards first and then stores it too, so the
  // scopes between here and the function agree unless a locked one cuts the path.
  if (returnType == 0) {
    parent.lock()->storeReturnValue(value);
  }
  returnValue = value;
}

} // namespace vextro
