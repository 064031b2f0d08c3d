#pragma once
// The compiler's symbol table: a tree of scopes, one root per compilation,
// a child per region compiled on its own, a scope per user function, and one
// shared scope "static" with the predefined constants. It also numbers the
// registers and labels of a compilation. Every rule violation is a
// ResourcesException with a text of the message table.
//
// Scopes live in std::shared_ptr only; children and user functions are
// owned, parents are weak links.

#include "FrontEnd/EvalResults.hpp"
#include "Value.hpp"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

struct AWGCompilerConfig;
struct Expression;

using ScopeKind = int;
enum ScopeKind_enum : int {
  SCOPE_KIND_PLAIN = 0,
  /// A loop that repeats at run time.
  SCOPE_KIND_LOOP = 1,
  /// The branches of an if or switch on a run-time value.
  SCOPE_KIND_BRANCH = 2,
  SCOPE_KIND_LOOPED_BRANCH = 3,
};

class Resources : public std::enable_shared_from_this<Resources> {
public:
  struct Variable {
    /// A VarType: var, string, const, wave or cvar.
    int varType = 0;
    /// A ValueKind.
    int valueKind = 0;
    /// A double for an assigned const or cvar, a text for string and wave.
    Value value = Value(int32_t(0));
    /// -1 (or any value of 0 or below) for none.
    int reg = -1;
    std::string name;
    bool assigned = false;
    /// Whether the latest lookup passed a locked scope.
    bool lockedAccess = false;
  };

  class Function;

  /// Sets up a compilation: restarts this thread's register numbers at 1,
  /// its labels at 0 and re-seeds the shared random engine with 5489, then builds
  /// the static scope with the predefined constants of the configured device
  /// type (none when the name is "static").
  Resources(const std::string& name, const AWGCompilerConfig& config);
  /// An empty scope; it shares the parent's static scope when the parent lives.
  Resources(const std::string& name, std::weak_ptr<Resources> parent);
  Resources(const Resources&) = delete;
  Resources& operator=(const Resources&) = delete;

  /// A child named "<this name>:<name>", appended to children.
  std::shared_ptr<Resources> createChildScope(const std::string& name);
  void setParent(const std::shared_ptr<Resources>& newParent);
  /// The first kind set stays; any further one makes it a looped branch.
  void setScopeKind(int kind);

  /// This thread's next register (from 1 after a set-up).
  static int nextRegister();
  /// prefix (or "label" when empty) and this thread's next label number.
  static std::string newLabel(const std::string& prefix);

  // Definitions. A name already defined in this scope or among the
  // predefined constants throws 146 and defines nothing.

  /// A var with a fresh register; assigned only for kind arg (a parameter).
  void addVar(const std::string& name, int kind);
  void addString(const std::string& name, const std::string& text);
  void addString(const std::string& name, int kind);
  void addWave(const std::string& name, const std::string& text);
  void addWave(const std::string& name, int kind);
  void addConst(const std::string& name, int kind, double value);
  void addConst(const std::string& name, int kind);
  void addCvar(const std::string& name, int kind, double value);
  void addCvar(const std::string& name, int kind);

  /// The predefined constants of the configuration's device type, then the
  /// common ones; called on the static scope.
  void addPredefinedConstants(const AWGCompilerConfig& config);

  /// Defined in this scope or among the predefined constants.
  bool exists(const std::string& name) const;
  /// The innermost record of the name, then a predefined constant; null
  /// when there is none. Valid until the next definition in its scope.
  Variable* findVariable(const std::string& name);
  /// A compile-time value of the name may not be changed from here: its
  /// scope, or one between it and here, is a loop or branch.
  bool isConditional(const std::string& name);

  // Accessors. A scope whose lookup passed a locked scope keeps the stored
  // value on assignment and only marks the record assigned.

  /// 152 when unknown.
  int getVarType(const std::string& name);
  /// 152 when unknown.
  int getValueKind(const std::string& name);
  /// 151 when unknown.
  bool isInitialized(const std::string& name);
  /// The record's register, taken on first use; 151 when unknown.
  int getVarRegister(const std::string& name);
  /// 151 when unknown, 150 for another type.
  void setVar(const std::string& name);
  /// Checks that the name can be read as a run-time value: 151 when unknown
  /// or unassigned, 149 for a string.
  void checkString(const std::string& name);
  /// 151 when unknown, 150 for another type, 189 when conditional.
  void setString(const std::string& name, const std::string& text, int kind);
  /// 151 when unknown or (if required) unassigned, 149 for another type.
  EvalResultValue getString(const std::string& name, bool requireAssigned);
  /// 151 when unknown, 150 for another type, 189 when conditional.
  void setWave(const std::string& name, const std::string& text, int kind);
  /// 151 when unknown or (if required) unassigned, 149 for another type.
  EvalResultValue getWave(const std::string& name, bool requireAssigned);
  /// 151 when unknown, 150 for another type, 189 when conditional, 32 for
  /// an assigned const unless override.
  void setConst(const std::string& name, int kind, bool override, double value);
  /// 151 when unknown or (if required) unassigned, 150 for another type.
  EvalResultValue getConst(const std::string& name, bool requireAssigned);
  /// 151 when unknown, 150 for another type, 189 when conditional.
  void setCvar(const std::string& name, int kind, double value);
  /// 151 when unknown or (if required) unassigned, 150 for another type.
  EvalResultValue getCvar(const std::string& name, bool requireAssigned);

  // User functions, told apart by name and parameter types (var, const and
  // cvar count as one).

  /// 146 when this scope already has a matching function.
  std::shared_ptr<Function> addFunction(const std::string& name, const std::string& signature,
                                        int returnType);
  /// The innermost matching function; empty when none.
  std::shared_ptr<Function> findFunction(const std::string& name, const std::string& argumentText);
  /// With an empty text: a function of that name exists here or above.
  bool functionExists(const std::string& name, const std::string& argumentText);
  /// name + signature of each visible function of that name, innermost first.
  std::vector<std::string> listFunctions(const std::string& name);
  bool hasMain() const;

  // Return slots of the enclosing function scope; 148 outside a function.

  int getReturnType();
  int getReturnRegister();
  Value getReturnValue();
  /// Stored in the function scope and every scope on the way to it.
  void setReturnRegister(int reg);
  /// Stored in this scope and those above it up to the function scope, but
  /// not in or above a locked scope.
  void setReturnValue(const Value& value);
  void setReturnValue(double value);

  // Dumps.

  /// Header line, rule, one line per variable and function, empty line.
  std::string toString() const;
  /// The ancestors' texts, root first, then this one's.
  void printScopeChain(std::ostream& out = std::cout) const;
  /// Each descendant's text in pre-order.
  void printChildren(std::ostream& out = std::cout) const;
  static void printScopes(std::vector<std::shared_ptr<Resources>>::const_iterator first,
                          std::vector<std::shared_ptr<Resources>>::const_iterator last,
                          std::ostream& out = std::cout);
  /// The scope chain, then the descendants.
  void print(std::ostream& out = std::cout) const;

  /// "global", or the parent's name, ":" and the child's own.
  std::string name;
  std::shared_ptr<Resources> staticScope;
  std::weak_ptr<Resources> parent;
  int scopeKind = SCOPE_KIND_PLAIN;
  /// Set only in a function's scope: its result type.
  int returnType = 0;
  Value returnValue = Value(int32_t(0));
  int returnRegister = 0;
  /// Set by the compiler while it compiles regions whose assignments must
  /// not change compile-time values.
  bool locked = false;
  std::vector<Variable> variables;
  std::vector<std::shared_ptr<Function>> functions;
  std::vector<std::shared_ptr<Resources>> children;

private:
  Variable& define(Variable variable);
  Variable& existing(const std::string& name, int missingCode);
  Variable& readable(const std::string& name, bool requireAssigned);
  /// The record for a set of a compile-time value: 151, 150, 189 checks.
  Variable& assignable(const std::string& name, int varType, const std::string& keyword);
  Resources& functionScope();
  void storeReturnValue(const Value& value);
};

class Resources::Function {
public:
  Function(std::string name, std::string signature, int returnType);

  /// Defines the parameter in the function's scope: 145 for a var when the
  /// result is neither void nor var, 55 for a type that cannot be a
  /// parameter, 146 for a name taken.
  void addParameter(const std::string& name, int type);
  /// One parameter per node of a parameter list (a single node or ePARAMLIST).
  void addParameters(const std::shared_ptr<Expression>& parameterNodes);
  /// Same name, and the argument text fits the signature.
  bool matches(const std::string& otherName, const std::string& argumentText) const;
  /// A fresh scope "<name><signature>" for a call, holding the parameters;
  /// the return slots carry over from the previous scope.
  void createScope();

  std::string name;
  /// "(" + parameter type keywords joined by ", " + ")".
  std::string signature;
  /// A VarType; void when the definition names none.
  int returnType;
  std::vector<Resources::Variable> parameters;
  std::shared_ptr<Resources> scope;
  /// The body's syntax tree; empty for "main".
  std::shared_ptr<Expression> body;
};

} // namespace vextro
