/*
 * Compiles calls: a name the scope knows as a user function takes one path, any other name goes to
 * the built-ins. A user function is expanded in place: its arguments are bound in a new scope, a
 * clone of its body is evaluated there, and a return label ends the code. A built-in receives the
 * argument values and hands back code, values and perhaps a waveform. The paths meet when a
 * built-in refuses a value inside a user function: the exception climbs through the enclosing
 * calls, renamed at each step, until one of them reports it.
 */
#include "Compiler/Compiler.hpp"

#include "Builtins/CustomFunctions.hpp"
#include "Builtins/CustomFunctionsException.hpp"
#include "Compiler/CompilerExceptions.hpp"
#include "Compiler/GraphSuspension.hpp"
#include "Compiler/StatementSupport.hpp"
#include "FrontEnd/Resources.hpp"
#include "FrontEnd/VarType.hpp"
#include "Messages/ErrorMessages.hpp"
#include "Waveform/Waveform.hpp"
#include "Waveform/Wavetable.hpp"

#include <algorithm>

namespace vextro {

namespace {

/// The call's return label on the compiler's stack for as long as the call
/// is compiled, whichever way its compilation ends.
class ReturnLabel {
public:
  // Keeps a reference to the stack, which must outlive this object.
  ReturnLabel(std::vector<std::string>& labels, std::string label) : m_labels(labels) {
    m_labels.push_back(std::move(label));
  }
  // Covers the early returns and exceptions that leave before pop() has run; after pop() it must
  // not remove a second label.
  ~ReturnLabel() {
    if (m_pushed) {
      m_labels.pop_back();
    }
  }
  ReturnLabel(const ReturnLabel&) = delete;
  ReturnLabel& operator=(const ReturnLabel&) = delete;

  /// Takes the label off the stack; CompilerException 154 when the stack
  /// lost it.
  std::string pop() {
    if (m_labels.empty()) {
      // Cleared before the throw, since the destructor would otherwise call pop_back on an empty
      // vector, which is undefined behaviour.
      m_pushed = false;
      throw CompilerException(ErrorMessages::text(154));
    }
    std::string label = m_labels.back();
    m_labels.pop_back();
    m_pushed = false;
    return label;
  }

private:
  std::vector<std::string>& m_labels;
  bool m_pushed = true;
};

/// Sets the flag for its lifetime and then puts the earlier value back.
class FlagScope {
public:
  // The earlier value is saved in the initialiser list, before the constructor's body overwrites
  // the flag.
  FlagScope(bool& flag, bool value) : m_flag(flag), m_saved(flag) { m_flag = value; }
  ~FlagScope() { m_flag = m_saved; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

  // The value from before this scope. For inFunctionCall, true means that the call being compiled
  // stands inside the body of another call.
  bool saved() const { return m_saved; }

private:
  bool& m_flag;
  bool m_saved;
};

// Child 0 names the function and child 1 holds the arguments; null stands for a call without an
// argument list.
Expression::Ptr_t argumentList(const Expression::Ptr_t& call) {
  return call->children.size() > 1 ? call->children[1] : nullptr;
}

/// "(var, const)" for the values of an argument list; empty without one.
std::string argumentTypeText(const Compiler::Result& arguments) {
  if (!arguments) {
    return std::string();
  }
  std::string text = "(";
  for (size_t i = 0; i < arguments->values.size(); ++i) {
    text += (i > 0 ? ", " : "") + varTypeToString(arguments->values[i].varType);
  }
  return text + ")";
}

std::string callText(const std::string& name, const Compiler::Result& arguments) {
  return name + "(" + (arguments ? arguments->text : std::string()) + ")";
}

/// A waveform's description of the call that made it keeps the first ten
/// arguments.
std::string shortFunctionText(const std::string& text) {
  size_t position = std::string::npos;
  // Looks for the tenth comma. Ten arguments have nine commas and come back whole;
  // f(1,2,3,4,5,6,7,8,9,10,11) becomes f(1,2,3,4,5,6,7,8,9,10 ...).
  for (int commas = 0; commas < 10; ++commas) {
    position = text.find(',', position == std::string::npos ? 0 : position + 1);
    if (position == std::string::npos) {
      return text;
    }
  }
  return text.substr(0, position) + " ...)";
}

} // namespace

Compiler::Result Compiler::evalFunctionCall(const Expression::Ptr_t& node, const Scope& scope) {
  const Expression::Ptr_t nameNode = node->children.empty() ? nullptr : node->children.front();
  const std::string name = nameNode ? nameNode->name : std::string();
  // The name is looked up without argument types. Whether a definition fits the arguments is
  // settled in evalUserFunctionCall, so a mismatch is an error there and does not fall through to
  // a built-in.
  if (scope->functionExists(name, std::string())) {
    return evalUserFunctionCall(node, name, scope);
  }
  return evalBuiltinCall(node, name, scope);
}

Compiler::Result Compiler::evalUserFunctionCall(const Expression::Ptr_t& node, const std::string& name,
                                                const Scope& scope) {
  auto result = std::make_shared<EvalResults>();
  // Drawn before the arguments, which fixes its number among theirs.
  ReturnLabel returnLabel(returnLabels, Resources::newLabel("ret"));
  const Expression::Ptr_t argumentNode = argumentList(node);
  const Result arguments = evaluate(argumentNode, scope);
  // No result is normal for a call without arguments; with an argument list it means the
  // evaluation gave nothing to bind.
  if (argumentNode && !arguments) {
    return result;
  }
  const std::string typeText = argumentTypeText(arguments);
  const std::shared_ptr<Resources::Function> function = scope->findFunction(name, typeText);
  if (!function) {
    reportError(ErrorMessages::format(61, name + typeText));
    // The known signatures follow the error as separate messages, to show which argument types
    // would have fitted.
    for (const std::string& candidate : scope->listFunctions(name)) {
      reportError("\t" + candidate);
    }
    return result;
  }
  function->createScope();
  // The call keeps its scope: a call inside the body replaces the function's.
  const Scope callScope = function->scope;
  const int returnType = function->returnType;

  std::vector<std::string> parameterNames;
  if (arguments) {
    // The arguments' code comes first, because the loads added below read the registers it fills.
    result->asmList = arguments->asmList;
    if (function->parameters.size() != arguments->values.size()) {
      reportError(ErrorMessages::format(62, name, function->parameters.size(), arguments->values.size()));
      return std::make_shared<EvalResults>();
    }
    for (size_t i = 0; i < function->parameters.size(); ++i) {
      const Resources::Variable& parameter = function->parameters[i];
      const EvalResultValue& argument = arguments->values[i];
      parameterNames.push_back(parameter.name);
      const char* expected = nullptr;
      try {
        switch (parameter.varType) {
        case VAR_TYPE_VAR: {
          const int reg = callScope->getVarRegister(parameter.name);
          // A constant 5 becomes addi(reg, 0, 5). A var held in register 7 becomes addi(reg, 7,
          // 0.0), which copies it by adding zero. The parameter has a register of its own, so
          // changes in the body leave the caller's variable alone.
          const AsmList load = argument.varType == VAR_TYPE_CONST || argument.varType == VAR_TYPE_CVAR
                                   ? asmCommands->addi(reg, 0, argument.value)
                                   : asmCommands->addi(reg, argument.reg, 0.0);
          result->asmList.insert(result->asmList.end(), load.begin(), load.end());
          break;
        }
        case VAR_TYPE_CONST:
        case VAR_TYPE_CVAR:
          // const and cvar arguments are interchangeable here; the parameter's type alone decides
          // whether the body sees a const or a cvar.
          if (argument.varType != VAR_TYPE_CONST && argument.varType != VAR_TYPE_CVAR) {
            expected = "const";
          } else if (parameter.varType == VAR_TYPE_CONST) {
            callScope->setConst(parameter.name, argument.valueKind, true, argument.value.toDouble());
          } else {
            callScope->setCvar(parameter.name, argument.valueKind, argument.value.toDouble());
          }
          break;
        case VAR_TYPE_STRING:
          if (argument.varType != VAR_TYPE_STRING) {
            expected = "string";
          } else {
            callScope->setString(parameter.name, argument.value.toString(), argument.valueKind);
          }
          break;
        case VAR_TYPE_WAVE:
          if (argument.varType != VAR_TYPE_WAVE) {
            expected = "wave";
          } else {
            callScope->setWave(parameter.name, argument.value.toString(), argument.valueKind);
          }
          break;
        default:
          break;
        }
      } catch (const ResourcesException& error) {
        reportError(error.what());
        continue;
      }
      // A wrong type ends the call with a new, empty result, which also drops the argument code
      // gathered so far. A ResourcesException, by contrast, is reported and binding goes on with
      // the next parameter.
      if (expected) {
        reportError(
            ErrorMessages::format(55, varTypeToString(argument.varType), name, parameter.name, expected));
        return std::make_shared<EvalResults>();
      }
    }
  }
  // Set before the body is compiled; the same register is read back at the end as the call's
  // value.
  if (returnType == VAR_TYPE_VAR) {
    callScope->setReturnRegister(Resources::nextRegister());
  }

  const int32_t callLine = currentLine;
  Result body;
  {
    // The body is compiled with the graph suspended, and the call is entered as a single element
    // once the suspension has ended.
    GraphSuspension suspension(programGraph);
    FlagScope inCall(inFunctionCall, true);
    try {
      // The stored body is cloned for each call, so evaluation works on a copy and later calls
      // start from the same tree.
      body = evaluate(Expression::clone(function->body), callScope);
    } catch (CustomFunctionsValueException& error) {
      // A built-in refused a value: it is reported at the outermost call
      // that handed it down through a named variable.
      const std::vector<std::string> names = argumentNames(argumentNode, scope);
      const auto found = std::find(parameterNames.begin(), parameterNames.end(), error.argumentName);
      if (found == parameterNames.end()) {
        reportError(error.what());
      } else {
        // Suppose f(a) is called as f(x) in the body of g, and a built-in refuses a. The name a is
        // found at position 0, becomes x and is thrown on to the call of g, which looks for x
        // among its own parameters. Without an outer call, or without a name for the argument, the
        // climb ends and the error is reported here.
        const size_t position = static_cast<size_t>(found - parameterNames.begin());
        if (inCall.saved() && position < names.size() && !names[position].empty()) {
          error.argumentName = names[position];
          throw;
        }
        // Evaluating the body may have moved the current line into the function, so it is set back
        // to the line of the call before the message is made.
        setCurrentLine(callLine);
        reportError(error.what());
      }
      body = nullptr;
    }
  }
  if (!body) {
    return result;
  }
  result->asmList.insert(result->asmList.end(), body->asmList.begin(), body->asmList.end());
  result->node = body->node;
  result->text = arguments ? callText(name, arguments) : name + "()";

  const Element element(ELEMENT_FUNC, result->text, scope->name, node->line);
  enterElement(programGraph, *result, element);

  // The label closes the expanded code. It stays on the stack until the body is compiled; calls
  // nested in the body push theirs above it and remove them again.
  result->asmList.push_back(asmCommands->label(returnLabel.pop()));
  // A function with a return type whose body has not returned adds no value, so the caller finds
  // the result without one.
  if (returnType == VAR_TYPE_VOID || body->returned) {
    result->values.emplace_back(returnType, VALUE_KIND_NONE, callScope->getReturnValue(),
                                callScope->getReturnRegister());
  }
  return result;
}

Compiler::Result Compiler::evalBuiltinCall(const Expression::Ptr_t& node, const std::string& name,
                                           const Scope& scope) {
  auto result = std::make_shared<EvalResults>();
  // The arguments are evaluated in a child scope named after the function, while the built-in
  // itself is called with the outer scope.
  const Scope argumentScope = scope->createChildScope(name);
  const Expression::Ptr_t argumentNode = argumentList(node);
  const Result arguments = evaluate(argumentNode, argumentScope);
  if (argumentNode && !arguments) {
    return result;
  }
  CustomFunctions::Arguments values;
  if (arguments) {
    result->asmList = arguments->asmList;
    values = arguments->values;
  }
  const int32_t nameLine = node->children.front() ? node->children.front()->line : -1;
  Result called;
  try {
    called = customFunctions->call(name, values, scope);
  } catch (const CustomFunctionsException& error) {
    reportError(error.what(), nameLine);
    return result;
  } catch (CustomFunctionsValueException& error) {
    // Inside a user function the position of the refused argument is turned into a variable's name
    // for evalUserFunctionCall to trace outwards. The exception is caught by reference, so the
    // plain throw carries the new name along. Outside one, the error is reported here.
    if (inFunctionCall) {
      const std::vector<std::string> names = argumentNames(argumentNode, argumentScope);
      error.argumentName = error.position < names.size() ? names[error.position] : std::string();
      throw;
    }
    reportError(error.what(), node->line);
    return result;
  } catch (const WavetableException& error) {
    reportError(error.what());
    return result;
  }
  // The built-in's code follows that of the arguments, whose registers it may read.
  result->asmList.insert(result->asmList.end(), called->asmList.begin(), called->asmList.end());
  result->values = called->values;
  result->node = called->node;
  result->waveform = called->waveform;
  result->text = arguments ? callText(name, arguments) : name + "()";

  const Element element(ELEMENT_INST, result->text, scope->name, node->line);
  if (result->waveform) {
    result->waveform->functionText = shortFunctionText(result->text);
  }
  enterElement(programGraph, *result, element);

  // A negative address adds nothing. Otherwise the address and its word count are stored one after
  // the other, and readers must take the entries in pairs.
  const int32_t address = customFunctions->lastNodeAddress;
  if (address >= 0 && std::find(nodeAddresses.begin(), nodeAddresses.end(), address) == nodeAddresses.end()) {
    nodeAddresses.push_back(address);
    nodeAddresses.push_back(customFunctions->lastNodeWordCount);
  }
  return result;
}

} // namespace vextro
