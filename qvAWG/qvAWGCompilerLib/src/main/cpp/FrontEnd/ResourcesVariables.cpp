/*
 * Keeps the named variables of one scope and finds, checks and changes them for the scopes nested
 * in it. The add functions build a record and pass it to define, which refuses a taken name. The
 * get and set functions look the name up through findVariable, which climbs the enclosing scopes
 * and ends at the static scope. That lookup also refreshes the record's lockedAccess flag, and the
 * string, wave, const and cvar setters read it right afterwards to decide whether the value may
 * change. Failed checks leave as ResourcesException.
 */
#include "FrontEnd/Resources.hpp"

#include "Compiler/CompilerExceptions.hpp"
#include "FrontEnd/VarType.hpp"
#include "Messages/ErrorMessages.hpp"

#include <algorithm>
#include <utility>

namespace vextro {

namespace {

Resources::Variable makeRecord(const std::string& name, int varType, int valueKind, Value value,
                               bool assigned) {
  Resources::Variable variable;
  variable.varType = varType;
  variable.valueKind = valueKind;
  variable.value = std::move(value);
  variable.name = name;
  variable.assigned = assigned;
  return variable;
}

// The pointer goes into the vector's own storage, so a later push_back can leave it dangling. Null
// means that this one scope does not hold the name.
Resources::Variable* findOwnVariable(std::vector<Resources::Variable>& variables, const std::string& name) {
  const auto found =
      std::find_if(variables.begin(), variables.end(),
                   [&name](const Resources::Variable& variable) { return variable.name == name; });
  return found == variables.end() ? nullptr : &*found;
}

bool holdsVariable(const std::vector<Resources::Variable>& variables, const std::string& name) {
  return std::any_of(variables.begin(), variables.end(),
                     [&name](const Resources::Variable& variable) { return variable.name == name; });
}

} // namespace

// A name held by an enclosing scope can be defined again here and then hides the outer one, since
// only this scope and the static scope are checked. The returned reference lasts until the vector
// next grows.
Resources::Variable& Resources::define(Variable variable) {
  if (exists(variable.name)) {
    throw ResourcesException(ErrorMessages::format(146, variable.name));
  }
  variables.push_back(std::move(variable));
  return variables.back();
}

void Resources::addVar(const std::string& varName, int kind) {
  // The register is taken only once the name is known to be free.
  Variable& variable =
      define(makeRecord(varName, VAR_TYPE_VAR, VALUE_KIND_NONE, Value(int32_t(0)), kind == VALUE_KIND_ARG));
  variable.reg = nextRegister();
}

void Resources::addString(const std::string& varName, const std::string& text) {
  define(makeRecord(varName, VAR_TYPE_STRING, VALUE_KIND_NONE, Value(text), true));
}

// Declares a string before its text is known. Unless the kind is arg, a read that requires
// assignment throws until setString has run.
void Resources::addString(const std::string& varName, int kind) {
  define(makeRecord(varName, VAR_TYPE_STRING, kind, Value(std::string()), kind == VALUE_KIND_ARG));
}

void Resources::addWave(const std::string& varName, const std::string& text) {
  define(makeRecord(varName, VAR_TYPE_WAVE, VALUE_KIND_NONE, Value(text), true));
}

void Resources::addWave(const std::string& varName, int kind) {
  define(makeRecord(varName, VAR_TYPE_WAVE, kind, Value(std::string()), true));
}

void Resources::addConst(const std::string& varName, int kind, double value) {
  define(makeRecord(varName, VAR_TYPE_CONST, kind, Value(value), true));
}

// The integer zero only fills the record until setConst. An argument starts out assigned, so
// setConst can change it only with override.
void Resources::addConst(const std::string& varName, int kind) {
  define(makeRecord(varName, VAR_TYPE_CONST, kind, Value(int32_t(0)), kind == VALUE_KIND_ARG));
}

void Resources::addCvar(const std::string& varName, int kind, double value) {
  define(makeRecord(varName, VAR_TYPE_CVAR, kind, Value(value), true));
}

void Resources::addCvar(const std::string& varName, int kind) {
  define(makeRecord(varName, VAR_TYPE_CVAR, kind, Value(int32_t(0)), kind == VALUE_KIND_ARG));
}

// Looks at the static scope's own variables but not at enclosing scopes, unlike findVariable.
bool Resources::exists(const std::string& varName) const {
  return holdsVariable(variables, varName) || (staticScope && holdsVariable(staticScope->variables, varName));
}

// The nearest scope wins. Only a scope without a living parent asks the static scope, so a nested
// scope reaches it through the outermost one. Null means that no scope on this way holds the name.
Resources::Variable* Resources::findVariable(const std::string& varName) {
  if (Variable* own = findOwnVariable(variables, varName)) {
    // Set afresh rather than merged, so a lock seen by an earlier lookup from another scope does
    // not linger.
    own->lockedAccess = locked;
    return own;
  }
  if (const auto enclosing = parent.lock()) {
    Variable* found = enclosing->findVariable(varName);
    if (found) {
      // One locked scope on the way is enough: a variable of an unlocked outer scope starts as
      // false and turns true here when a locked inner scope asks for it.
      found->lockedAccess = found->lockedAccess || locked;
    }
    return found;
  }
  return staticScope ? staticScope->findVariable(varName) : nullptr;
}

// True when the scope that holds the variable, or one passed on the way up to it, is not plain. A
// scope without a parent that does not hold the name answers false whatever its own kind, which
// also covers names found in the static scope.
bool Resources::isConditional(const std::string& varName) {
  if (holdsVariable(variables, varName)) {
    return scopeKind != SCOPE_KIND_PLAIN;
  }
  if (const auto enclosing = parent.lock()) {
    return enclosing->isConditional(varName) || scopeKind != SCOPE_KIND_PLAIN;
  }
  return false;
}

// Turns findVariable's null into an exception with the message code the caller picked, so callers
// can use the reference without a check.
Resources::Variable& Resources::existing(const std::string& varName, int missingCode) {
  Variable* variable = findVariable(varName);
  if (!variable) {
    throw ResourcesException(ErrorMessages::format(missingCode, varName));
  }
  return *variable;
}

// With requireAssigned false, a variable that is declared but not yet assigned can be read too; a
// missing name throws in both cases.
Resources::Variable& Resources::readable(const std::string& varName, bool requireAssigned) {
  Variable& variable = existing(varName, 151);
  if (requireAssigned && !variable.assigned) {
    throw ResourcesException(ErrorMessages::format(151, varName));
  }
  return variable;
}

// Tests that the name exists, then its type, then the scopes on the way to it. The setters change
// value and assigned flag only after this returns, so a throw leaves both as they were.
Resources::Variable& Resources::assignable(const std::string& varName, int varType,
                                           const std::string& keyword) {
  Variable& variable = existing(varName, 151);
  if (variable.varType != varType) {
    throw ResourcesException(ErrorMessages::format(150, keyword, varTypeToString(variable.varType)));
  }
  if (isConditional(varName)) {
    throw ResourcesException(ErrorMessages::format(189, keyword));
  }
  return variable;
}

int Resources::getVarType(const std::string& varName) {
  return existing(varName, 152).varType;
}

int Resources::getValueKind(const std::string& varName) {
  return existing(varName, 152).valueKind;
}

bool Resources::isInitialized(const std::string& varName) {
  return existing(varName, 151).assigned;
}

// A reg of zero or less means that none has been taken yet. addVar takes one at declaration; other
// records get theirs on the first call here and keep it.
int Resources::getVarRegister(const std::string& varName) {
  Variable& variable = existing(varName, 151);
  if (variable.reg <= 0) {
    variable.reg = nextRegister();
  }
  return variable.reg;
}

// Only marks the variable as assigned; no value is stored in the record.
void Resources::setVar(const std::string& varName) {
  Variable& variable = existing(varName, 151);
  if (variable.varType != VAR_TYPE_VAR) {
    throw ResourcesException(ErrorMessages::format(150, "var", varTypeToString(variable.varType)));
  }
  variable.assigned = true;
}

void Resources::checkString(const std::string& varName) {
  const Variable& variable = readable(varName, true);
  if (variable.varType == VAR_TYPE_STRING) {
    throw ResourcesException(ErrorMessages::format(149, "string", "var"));
  }
}

void Resources::setString(const std::string& varName, const std::string& text, int kind) {
  Variable& variable = assignable(varName, VAR_TYPE_STRING, "string");
  // Under a locked access the old text and kind stay, yet the variable still becomes assigned, so
  // later reads pass and return the old text.
  if (!variable.lockedAccess) {
    variable.value = Value(text);
    variable.valueKind = kind;
  }
  variable.assigned = true;
}

EvalResultValue Resources::getString(const std::string& varName, bool requireAssigned) {
  const Variable& variable = readable(varName, requireAssigned);
  if (variable.varType != VAR_TYPE_STRING) {
    throw ResourcesException(ErrorMessages::format(149, "var", varTypeToString(variable.varType)));
  }
  return EvalResultValue(VAR_TYPE_STRING, variable.valueKind, Value(variable.value.toString()), -1);
}

void Resources::setWave(const std::string& varName, const std::string& text, int kind) {
  Variable& variable = assignable(varName, VAR_TYPE_WAVE, "wave");
  if (!variable.lockedAccess) {
    variable.value = Value(text);
    variable.valueKind = kind;
  }
  variable.assigned = true;
}

EvalResultValue Resources::getWave(const std::string& varName, bool requireAssigned) {
  const Variable& variable = readable(varName, requireAssigned);
  if (variable.varType != VAR_TYPE_WAVE) {
    throw ResourcesException(ErrorMessages::format(149, varTypeToString(variable.varType), "wave"));
  }
  return EvalResultValue(VAR_TYPE_WAVE, variable.valueKind, Value(variable.value.toString()), -1);
}

void Resources::setConst(const std::string& varName, int kind, bool override, double value) {
  Variable& variable = assignable(varName, VAR_TYPE_CONST, "const");
  // Tested before the lock, so a second assignment without override throws even where the value
  // would not have changed. With override, a const holding 1 can become 2.
  if (variable.assigned && !override) {
    throw ResourcesException(ErrorMessages::text(32));
  }
  if (!variable.lockedAccess) {
    variable.value = Value(value);
    variable.valueKind = kind;
  }
  variable.assigned = true;
}

EvalResultValue Resources::getConst(const std::string& varName, bool requireAssigned) {
  const Variable& variable = readable(varName, requireAssigned);
  if (variable.varType != VAR_TYPE_CONST) {
    throw ResourcesException(ErrorMessages::format(150, "const", varTypeToString(variable.varType)));
  }
  // The value goes out as held: a const declared without one and read with requireAssigned false
  // gives the integer zero from addConst.
  return EvalResultValue(VAR_TYPE_CONST, variable.valueKind, variable.value, -1);
}

// Unlike a const, a cvar can be assigned again without an override; a locked access keeps its old
// value and kind.
void Resources::setCvar(const std::string& varName, int kind, double value) {
  Variable& variable = assignable(varName, VAR_TYPE_CVAR, "cvar");
  if (!variable.lockedAccess) {
    variable.value = Value(value);
    variable.valueKind = kind;
  }
  variable.assigned = true;
}

EvalResultValue Resources::getCvar(const std::string& varName, bool requireAssigned) {
  const Variable& variable = readable(varName, requireAssigned);
  if (variable.varType != VAR_TYPE_CVAR) {
    throw ResourcesException(ErrorMessages::format(150, "CVAR", varTypeToString(variable.varType)));
  }
  return EvalResultValue(VAR_TYPE_CVAR, variable.valueKind, variable.value, -1);
}

} // namespace vextro
