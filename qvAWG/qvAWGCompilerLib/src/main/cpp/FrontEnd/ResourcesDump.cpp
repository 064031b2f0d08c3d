/*
 * Writes scopes as readable text. toString covers a single scope, with a heading followed by its
 * variables and functions, one per line. print shows the chain of enclosing scopes from the
 * outermost down to this one and then the scopes below it, depth first.
 */
#include "FrontEnd/Resources.hpp"

#include "FrontEnd/VarType.hpp"

#include <sstream>

namespace vextro {

namespace {

const char* scopeKindText(int kind) {
  switch (kind) {
  case SCOPE_KIND_LOOP:
    return "Loop";
  case SCOPE_KIND_BRANCH:
    return "Branch";
  case SCOPE_KIND_LOOPED_BRANCH:
    return "LoopedBranch";
  // A plain scope has no text, so its heading shows nothing after the address.
  default:
    return "";
  }
}

// A parameter copied into a call scope holds no value until the call
// assigns one; its line shows none rather than failing the dump.
void writeStoredValue(std::ostream& out, const Value& value, bool asNumber) {
  if (value.type() == Value::TYPE_NONE) {
    return;
  }
  if (asNumber) {
    out << value.toDouble();
  } else {
    out << value.toString();
  }
}

} // namespace

std::string Resources::toString() const {
  std::ostringstream out;
  out << "scope " << name << " (" << static_cast<const void*>(this) << ", " << scopeKindText(scopeKind)
      << (locked ? " L" : "") << ")\n";
  out << std::string(36, '-') << "\n";
  for (const Variable& variable : variables) {
    switch (variable.varType) {
    case VAR_TYPE_VAR:
      // For a var the register is shown in place of a value.
      out << "v: " << variable.name << "(Reg: " << variable.reg << ")";
      break;
    case VAR_TYPE_STRING:
      out << "s: " << variable.name << " -> ";
      writeStoredValue(out, variable.value, false);
      break;
    case VAR_TYPE_CONST:
      out << "c: " << variable.name << " -> ";
      // Constants and cvars are written as numbers, strings and waves as text.
      writeStoredValue(out, variable.value, true);
      break;
    case VAR_TYPE_WAVE:
      out << "w: " << variable.name << " -> ";
      writeStoredValue(out, variable.value, false);
      break;
    case VAR_TYPE_CVAR:
      out << "cv:" << variable.name << " -> ";
      writeStoredValue(out, variable.value, true);
      break;
    // A variable of another type still gets a line with its name, so the dump leaves none out.
    default:
      out << "?: " << variable.name;
    }
    out << "\n";
  }
  for (const auto& function : functions) {
    out << "f: " << function->name << function->signature << "\n";
  }
  out << "\n";
  return out.str();
}

// Recurses into the parent before writing this scope, which puts the outermost first. The chain
// ends where the parent is unset or no longer exists.
void Resources::printScopeChain(std::ostream& out) const {
  if (const auto enclosing = parent.lock()) {
    enclosing->printScopeChain(out);
  }
  out << toString();
}

void Resources::printChildren(std::ostream& out) const {
  printScopes(children.begin(), children.end(), out);
}

// Together with printChildren this walks the tree depth first: if A has the child B and the
// sibling C, the order is A, B, C.
void Resources::printScopes(std::vector<std::shared_ptr<Resources>>::const_iterator first,
                            std::vector<std::shared_ptr<Resources>>::const_iterator last, std::ostream& out) {
  for (; first != last; ++first) {
    out << (*first)->toString();
    (*first)->printChildren(out);
  }
}

void Resources::print(std::ostream& out) const {
  printScopeChain(out);
  // This scope was already written as the last of the chain, so only its descendants are added.
  printChildren(out);
}

} // namespace vextro
