/*
 * Carries out an assignment by choosing a case from the types of target and source. A run-time
 * variable gets instructions that load its register, while constants, cvars, strings and waves are
 * bound in the scope during compilation. Writing one element changes the samples of a waveform,
 * which several variables may share, so a reference count decides whether it is copied first.
 * Pairs that do not fit are refused with a message naming both types.
 */
#include "Compiler/Compiler.hpp"

#include "Compiler/CompilerExceptions.hpp"
#include "Compiler/OperandValues.hpp"
#include "FrontEnd/Resources.hpp"
#include "Messages/ErrorMessages.hpp"
#include "Waveform/Wavetable.hpp"

namespace vextro {

namespace {

// Gives the name of the node's first child, which for an assignment is the target, or an empty
// string where there is no such child.
std::string childName(const Expression::Ptr_t& node) {
  return node && !node->children.empty() && node->children.front() ? node->children.front()->name
                                                                   : std::string();
}

} // namespace

Compiler::Result Compiler::evalAssign(const Result& assigned, const Result& value,
                                      const Expression::Ptr_t& node, const Scope& scope) {
  auto result = std::make_shared<EvalResults>();
  // An element access also yields its sample as a plain number. The nested reference takes
  // precedence, since the number alone does not say where to write.
  const Result target = assigned->nested ? assigned->nested : assigned;
  const EvalResultValue* targetValue = singleValue(target);
  if (!targetValue) {
    return result;
  }
  const EvalResultValue* source = singleValue(value);
  const int targetType = targetValue->varType;
  // An element and a whole wave share the type WAVE and differ in kind. The element cases for wave
  // and string sources must therefore stand before the whole-wave cases, which would match them as
  // well.
  const bool element = targetType == VAR_TYPE_WAVE && targetValue->valueKind == VALUE_KIND_VECT;
  const int sourceType = source ? source->varType : VAR_TYPE_NOTYPE;
  const bool constant = isConstant(source);
  const std::string name = childName(node);
  const auto refuse = [&](const std::string& what, const std::string& into) {
    reportError(ErrorMessages::format(117, what, into));
  };
  try {
    if (targetType == VAR_TYPE_VAR && (constant || sourceType == VAR_TYPE_VAR)) {
      scope->setVar(name);
      if (constant) {
        // Adding the constant to register 0 loads it into the variable's register.
        const AsmList load = asmCommands->addi(targetValue->reg, 0, source->value);
        result->asmList.insert(result->asmList.end(), load.begin(), load.end());
      } else {
        // The source's code has to run before its register is copied.
        result->asmList.insert(result->asmList.end(), value->asmList.begin(), value->asmList.end());
        const AsmList copy = asmCommands->addi(targetValue->reg, source->reg, 0);
        result->asmList.insert(result->asmList.end(), copy.begin(), copy.end());
      }
      // The assignment ends with a node for the variable's register, and the result points to that
      // last instruction's node.
      result->asmList.push_back(asmCommands->setVarNode(targetValue->reg));
      result->node = result->asmList.back().node;
    } else if (targetType == VAR_TYPE_CONST && constant) {
      scope->setConst(name, source->valueKind, false, source->value.toDouble());
      result->addValue(VAR_TYPE_CONST, source->valueKind, source->value);
    } else if (targetType == VAR_TYPE_CVAR && constant) {
      scope->setCvar(name, source->valueKind, source->value.toDouble());
      result->addValue(VAR_TYPE_CVAR, source->valueKind, source->value);
    } else if (targetType == VAR_TYPE_STRING && sourceType == VAR_TYPE_STRING) {
      scope->setString(name, source->value.toString(), source->valueKind);
      result->addValue(VAR_TYPE_STRING, source->valueKind, source->value);
    } else if (element && sourceType == VAR_TYPE_WAVE) {
      refuse("wave", "const");
    } else if (targetType == VAR_TYPE_WAVE && sourceType == VAR_TYPE_WAVE &&
               source->valueKind == VALUE_KIND_VECT) {
      refuse("const", "wave");
    } else if (targetType == VAR_TYPE_WAVE && sourceType == VAR_TYPE_WAVE) {
      // Read from the operand, which was evaluated before the binding changes, to tell a real
      // change from w = w.
      const std::string before =
          targetValue->value.type() == Value::TYPE_STRING ? targetValue->value.toString() : std::string();
      const std::string waveName = source->value.toString();
      scope->setWave(name, waveName, source->valueKind);
      // Another variable now names the waveform too: an element write
      // through either of them copies it first.
      const Resources::Variable* bound = scope->findVariable(name);
      // Counts only when the name is now bound to this waveform and was not before. Repeating a =
      // b therefore does not raise the count a second time.
      const bool rebound = bound && bound->value.toString() == waveName && before != waveName;
      const auto waveform = wavetable->getWaveform(waveName);
      // The count goes up only where the source is itself a variable. A wave built by an
      // expression on the right gains no second name here.
      if (rebound && waveform && node->children.size() > 1 && node->children[1] &&
          node->children[1]->type == eVARIABLE) {
        ++waveform->refCount;
      }
      result->addValue(VAR_TYPE_WAVE, source->valueKind, source->value);
    } else if (element && sourceType == VAR_TYPE_STRING) {
      refuse("string", "const");
    } else if (targetType == VAR_TYPE_WAVE && sourceType == VAR_TYPE_STRING &&
               source->valueKind == VALUE_KIND_ARG) {
      // A placeholder string names no waveform yet, so a new one is created for the variable, and
      // the ARG kind is passed on in the result.
      const auto waveform = wavetable->newWaveform(name);
      scope->setWave(name, waveform->name, VALUE_KIND_NONE);
      result->addValue(VAR_TYPE_WAVE, VALUE_KIND_ARG, Value(waveform->name));
    } else if (targetType == VAR_TYPE_WAVE && sourceType == VAR_TYPE_STRING) {
      const std::string waveName = source->value.toString();
      // A plain string is taken as the name of a waveform, which must already be in the wavetable.
      if (!wavetable->exists(waveName)) {
        reportError(ErrorMessages::format(194, waveName));
      } else {
        scope->setWave(name, waveName, source->valueKind);
        result->addValue(VAR_TYPE_WAVE, source->valueKind, source->value);
      }
    } else if (element && constant) {
      auto waveform = target->waveform;
      // Copy on write: with a count of 2 the original drops to 1, the variable is bound to the
      // copy and the write goes there. The other variable keeps its old samples.
      if (waveform->refCount > 1) {
        const auto copy = wavetable->copyWaveform(waveform);
        --waveform->refCount;
        // The assignment's first child is the element access, and that node's first child is the
        // wave variable to rebind.
        scope->setWave(childName(node->children.front()), copy->name, source->valueKind);
        waveform = copy;
      }
      const uint32_t index = targetValue->value.toUint();
      waveform->samples[index] = source->value.toDouble();
      // A written sample loses its marker. The marker list can be shorter than the samples, hence
      // a bound check of its own.
      if (index < waveform->markers.size()) {
        waveform->markers[index] = 0;
      }
      waveform->modified = true;
    } else if (targetType == VAR_TYPE_WAVE && constant) {
      refuse(varTypeToString(sourceType), "wave");
    } else if (targetType != VAR_TYPE_NOTYPE && sourceType != VAR_TYPE_NOTYPE) {
      // A side without a type is passed over without this message.
      refuse(varTypeToString(sourceType), varTypeToString(targetType));
    }
  } catch (const ResourcesException& error) {
    reportError(error.what());
    // After a failed assignment the result still holds a value: the source's own, or an untyped
    // one if there was no single source.
    result->values.clear();
    if (source) {
      result->values.push_back(*source);
    } else {
      result->addValue(VAR_TYPE_NOTYPE, VALUE_KIND_NONE, Value());
    }
  }
  return result;
}

} // namespace vextro
