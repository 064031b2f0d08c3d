/*
 * Turns a literal into a result that carries a value and a display text but no code. Callers such
 * as evalWhile build their own text from it.
 */
#include "Compiler/Compiler.hpp"

#include "FrontEnd/VarType.hpp"

#include <sstream>

namespace vextro {

namespace {

/// The literal's text without its enclosing quotes, when both are alike.
std::string unquoted(const std::string& literal) {
  if (literal.empty()) {
    return literal;
  }
  const char first = literal.front();
  const bool quoted = (first == '"' || first == '\'') && literal.back() == first;
  if (!quoted) {
    return literal;
  }
  // A lone quote mark is both first and last character and so counts as quoted; it yields an empty
  // text.
  return literal.size() < 2 ? std::string() : literal.substr(1, literal.size() - 2);
}

} // namespace

Compiler::Result Compiler::evalValue(const Expression::Ptr_t& node) {
  auto result = std::make_shared<EvalResults>();
  if (node->varType == VAR_TYPE_STRING) {
    result->text = unquoted(node->name);
    result->addValue(VAR_TYPE_STRING, result->text);
    return result;
  }
  result->addValue(node->value);
  std::ostringstream name;
  // The precision affects the display text alone, as the value was added before.
  name.precision(5);
  name << node->value;
  result->text = name.str();
  return result;
}

} // namespace vextro
