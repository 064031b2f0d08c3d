/*
 * Collects the results of an evaluation as entries of type, kind, value and register. The addValue
 * overloads append and fill in kind 0, an empty value or register -1 for what they are not given,
 * while setValue replaces the whole list.
 */
#include "FrontEnd/EvalResults.hpp"

#include "FrontEnd/VarType.hpp"

namespace vextro {

// The list starts with one entry, so a following addValue makes a second.
EvalResults::EvalResults(int32_t varType) { values.emplace_back(varType, 0, Value(), -1); }

void EvalResults::addValue(int32_t varType, int32_t valueKind, const Value& value) {
  values.emplace_back(varType, valueKind, value, -1);
}

void EvalResults::addValue(int32_t varType, const Value& value) { values.emplace_back(varType, 0, value, -1); }

void EvalResults::addValue(int32_t varType, int32_t valueKind, const Value& value, int32_t reg) {
  values.emplace_back(varType, valueKind, value, reg);
}

void EvalResults::addValue(const Value& value) { values.emplace_back(VAR_TYPE_CONST, 0, value, -1); }

void EvalResults::addValue(int32_t varType, const std::string& text) {
  values.emplace_back(varType, 0, Value(text), -1);
}

void EvalResults::addValue(double value) { values.emplace_back(VAR_TYPE_CONST, 0, Value(value), -1); }

// Two integers mean type and register here, not type and kind.
void EvalResults::addValue(int32_t varType, int32_t reg) { values.emplace_back(varType, 0, Value(), reg); }

void EvalResults::setValue(int32_t varType, int32_t valueKind, const Value& value, int32_t reg) {
  values.assign(1, EvalResultValue(varType, valueKind, value, reg));
}

// The entry added last counts.
Value EvalResults::getValue() const { return values.empty() ? Value() : values.back().value; }

} // namespace vextro
