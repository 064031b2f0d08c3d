/*
 * Evaluates a variable node, which either uses a name or declares it. A node without a type is a
 * use: the name is looked up in the scope and yields its register or stored value. A node with a
 * type is a declaration: the name is added to the scope first and the result then describes the
 * new variable. A ResourcesException on either path becomes an error at the node's line.
 */
#include "Compiler/Compiler.hpp"

#include "Compiler/CompilerExceptions.hpp"
#include "FrontEnd/Resources.hpp"
#include "FrontEnd/VarType.hpp"
#include "Messages/ErrorMessages.hpp"
#include "Waveform/Wavetable.hpp"

namespace vextro {

namespace {

/// The scope or one it lies in is locked: code evaluated there never runs.
bool insideLockedScope(const Compiler::Scope& scope) {
  // The parent link is weak, so the walk ends at a scope whose parent is unset or already
  // destroyed.
  for (Compiler::Scope current = scope; current; current = current->parent.lock()) {
    if (current->locked) {
      return true;
    }
  }
  return false;
}

} // namespace

Compiler::Result Compiler::evalVariable(const Expression::Ptr_t& node, const Scope& scope) {
  auto result = std::make_shared<EvalResults>();
  const std::string& name = node->name;
  try {
    switch (node->varType) {
    case VAR_TYPE_NOTYPE: {
      // A name with DIRECTION_IN is a target to be written, so it is looked up without being
      // treated as a read.
      const bool reads = node->direction != DIRECTION_IN;
      switch (scope->getVarType(name)) {
      case VAR_TYPE_VAR:
        if (reads && !insideLockedScope(scope)) {
          scope->checkString(name);
        }
        result->addValue(VAR_TYPE_VAR, scope->getVarRegister(name));
        break;
      case VAR_TYPE_STRING:
        result->values.push_back(scope->getString(name, reads));
        break;
      case VAR_TYPE_CONST:
        result->values.push_back(scope->getConst(name, reads));
        break;
      case VAR_TYPE_WAVE:
        result->values.push_back(scope->getWave(name, reads));
        break;
      case VAR_TYPE_CVAR:
        result->values.push_back(scope->getCvar(name, reads));
        break;
      default:
        break;
      }
      break;
    }
    case VAR_TYPE_VAR:
      scope->addVar(name, VALUE_KIND_NONE);
      result->addValue(VAR_TYPE_VAR, scope->getVarRegister(name));
      break;
    case VAR_TYPE_STRING:
      scope->addString(name, VALUE_KIND_NONE);
      result->addValue(VAR_TYPE_STRING, Value());
      break;
    case VAR_TYPE_CONST:
      scope->addConst(name, VALUE_KIND_NONE);
      result->addValue(VAR_TYPE_CONST, Value());
      break;
    case VAR_TYPE_WAVE: {
      // The waveform has a name of its own, and that name, not the variable's, is what the scope
      // and the result store.
      const auto waveform = wavetable->newWaveform(name);
      scope->addWave(name, waveform->name);
      result->addValue(VAR_TYPE_WAVE, waveform->name);
      break;
    }
    case VAR_TYPE_CVAR:
      scope->addCvar(name, VALUE_KIND_NONE);
      result->addValue(VAR_TYPE_CVAR, Value());
      break;
    default:
      reportError(ErrorMessages::format(185, name), node->line);
      break;
    }
  } catch (const ResourcesException& error) {
    // With no values left, singleValue gives null for this result, and operations treat it as a
    // failed operand.
    result->values.clear();
    reportError(error.what(), node->line);
  }
  result->text = name;
  return result;
}

} // namespace vextro
