/*
 * Registers a function under its name and parameter types, then evaluates its body once. For main
 * that evaluation supplies the code and the main node; for any other name it is a check whose code
 * is dropped, and a clone of the body is kept for the calls. The order matters: the function is
 * added, its parameters are declared and its scope is attached to the enclosing one before the
 * body is evaluated.
 */
#include "Compiler/Compiler.hpp"

#include "Builtins/CustomFunctions.hpp"
#include "Compiler/CompilerExceptions.hpp"
#include "Compiler/GraphSuspension.hpp"
#include "FrontEnd/Resources.hpp"
#include "FrontEnd/VarType.hpp"
#include "Messages/ErrorMessages.hpp"

namespace vextro {

namespace {

/// "(" + the parameters' type keywords joined by ", " + ")".
std::string parameterTypeText(const Expression::Ptr_t& parameters) {
  // A list, a single parameter and no parameters are brought to one form, and null entries are
  // skipped. A var and a const give "(var, const)", the same form in which a call writes its
  // argument types; no parameters give "()".
  std::vector<Expression::Ptr_t> list;
  if (parameters && parameters->type == ePARAMLIST) {
    for (const Expression::Ptr_t& parameter : parameters->children) {
      if (parameter) {
        list.push_back(parameter);
      }
    }
  } else if (parameters) {
    list.push_back(parameters);
  }
  std::string text = "(";
  for (size_t i = 0; i < list.size(); ++i) {
    text += (i > 0 ? ", " : "") + varTypeToString(list[i]->varType);
  }
  return text + ")";
}

Expression::Ptr_t child(const Expression::Ptr_t& node, size_t index) {
  return index < node->children.size() ? node->children[index] : nullptr;
}

} // namespace

Compiler::Result Compiler::evalFunctionDefinition(const Expression::Ptr_t& node, const Scope& scope) {
  auto result = std::make_shared<EvalResults>();
  const Expression::Ptr_t head = node->children.empty() ? nullptr : node->children.front();
  if (!head || head->children.empty() || !head->children.front()) {
    reportError(ErrorMessages::text(56));
    return result;
  }
  const std::string name = head->children.front()->name;
  // Built-in names are refused, since a call looks for user functions first and such a definition
  // would hide the built-in.
  if (customFunctions->isFunction(name)) {
    reportError(ErrorMessages::format(60, name));
    return result;
  }
  const Expression::Ptr_t parameters = child(node, 1);
  const Expression::Ptr_t body = child(node, 2);
  const Expression::Ptr_t returnTypeNode = child(node, 3);
  const std::string signature = parameterTypeText(parameters);
  // A definition without a return type node counts as void.
  const int returnType = returnTypeNode ? returnTypeNode->varType : VAR_TYPE_VOID;

  std::shared_ptr<Resources::Function> function;
  try {
    function = scope->addFunction(name, signature, returnType);
  } catch (const ResourcesException& error) {
    reportError(error.what());
    return result;
  }
  try {
    function->addParameters(parameters);
  } catch (const ResourcesException& error) {
    reportError(error.what(), parameters ? parameters->line : -1);
    return result;
  }
  const std::string emptyWarning = ErrorMessages::format(49, varTypeToString(returnType), name, signature);
  if (!body) {
    reportWarning(emptyWarning);
    return result;
  }
  // Needed before the body is evaluated, so that names from the enclosing scope can be found in
  // it.
  function->scope->setParent(scope);

  Result evaluated;
  if (name != "main") {
    // Checked once here; its code is made where it is called.
    GraphSuspension suspension(programGraph);
    // Cloned before the evaluation below, so the stored tree is one that no evaluation has worked
    // on.
    function->body = Expression::clone(body);
    // evalIfElse reads this flag: while it is set, an if-else on a constant counts as returning
    // when both sides return.
    inFunctionBody = true;
    evaluated = evaluate(body, function->scope);
    inFunctionBody = false;
  } else {
    evaluated = evaluate(body, function->scope);
    if (evaluated) {
      mainNode = evaluated->node;
      result->asmList = evaluated->asmList;
    }
  }
  if (!evaluated) {
    reportWarning(emptyWarning);
    return std::make_shared<EvalResults>();
  }
  // Applies to main as well: with a return type other than void, a body that has not returned is
  // an error and its code is given up.
  if (returnType != VAR_TYPE_VOID && !evaluated->returned) {
    reportError(ErrorMessages::format(57, name, varTypeToString(returnType)), node->line);
    return std::make_shared<EvalResults>();
  }
  return result;
}

} // namespace vextro
