#pragma once
// What one evaluation step of the compiler yields: the values it produced,
// the instruction entries it generated and the facts its enclosing
// statement needs. Steps hand it on as std::shared_ptr<EvalResults>.

#include "CodeGen/Asm.hpp"
#include "Value.hpp"

#include <utility>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

struct Node;
struct Waveform;

/// One produced value.
struct EvalResultValue {
  EvalResultValue(int32_t varType, int32_t valueKind, Value value, int32_t reg)
      : varType(varType), valueKind(valueKind), value(std::move(value)), reg(reg) {}

  /// A VarType.
  int32_t varType;
  /// A ValueKind.
  int32_t valueKind;
  /// TYPE_NONE when the value exists only at run time.
  Value value;
  /// The register holding it at run time; -1 for none.
  int32_t reg;
};

struct EvalResults {
  EvalResults() = default;
  /// One value of that type, kind 0, no value and no register.
  explicit EvalResults(int32_t varType);

  void addValue(int32_t varType, int32_t valueKind, const Value& value);
  void addValue(int32_t varType, const Value& value);
  void addValue(int32_t varType, int32_t valueKind, const Value& value, int32_t reg);
  /// A const.
  void addValue(const Value& value);
  void addValue(int32_t varType, const std::string& text);
  /// A const.
  void addValue(double value);
  /// A value held only in a register.
  void addValue(int32_t varType, int32_t reg);

  /// Replaces all values by this one.
  void setValue(int32_t varType, int32_t valueKind, const Value& value, int32_t reg = -1);

  /// The last value's Value; TYPE_NONE when there is none.
  Value getValue() const;

  /// In order; the last is the value of the step.
  std::vector<EvalResultValue> values;
  /// Generated entries in program order.
  AsmList asmList;
  /// Returns from the enclosing user function on every path.
  bool returned = false;
  /// The placement node of the entry the step built (a lock or unlock call).
  std::shared_ptr<Node> node;
  /// The waveform the expression designates.
  std::shared_ptr<Waveform> waveform;
  /// Source-like text, the code of the step's program-graph element.
  std::string text;
  /// The step's program-graph element; -1 for none.
  int32_t elementId = -1;
  /// An inner result (an indexed waveform access: the waveform and index).
  std::shared_ptr<EvalResults> nested;
};

} // namespace vextro
