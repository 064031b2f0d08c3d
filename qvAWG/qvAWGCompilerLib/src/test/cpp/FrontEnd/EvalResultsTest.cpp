/*
 * Checks the containers that carry evaluation results: the state of a fresh EvalResults, the entry
 * that the different addValue overloads append, and the entry getValue returns. Expected entries
 * go through one shared helper that compares type, kind, register and value, so a table row needs
 * just the five expected facts and a call to make.
 */
#include "FrontEnd/EvalResults.hpp"
#include "FrontEnd/VarType.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vextro;

namespace {

// The value types are compared with ASSERT before the values, so two values of different types are
// not compared with ==. For TYPE_NONE the type check is the whole comparison. A failed ASSERT
// leaves this helper but not the calling test.
void expectEvalValue(const EvalResultValue& actual, int32_t varType, int32_t valueKind, const Value& value,
                     int32_t reg) {
  EXPECT_EQ(actual.varType, varType);
  EXPECT_EQ(actual.valueKind, valueKind);
  EXPECT_EQ(actual.reg, reg);
  ASSERT_EQ(actual.value.type(), value.type());
  if (value.type() != Value::TYPE_NONE) {
    EXPECT_TRUE(actual.value == value);
  }
}

} // namespace

TEST(EvalResults, NewResultIsEmpty) {
  const EvalResults results;
  EXPECT_TRUE(results.values.empty());
  EXPECT_TRUE(results.asmList.empty());
  EXPECT_FALSE(results.returned);
  EXPECT_FALSE(results.node);
  EXPECT_FALSE(results.waveform);
  EXPECT_FALSE(results.nested);
  EXPECT_TRUE(results.text.empty());
  EXPECT_EQ(results.elementId, -1);
  EXPECT_EQ(results.getValue().type(), Value::TYPE_NONE);

  const EvalResults typed(VAR_TYPE_WAVE);
  ASSERT_EQ(typed.values.size(), 1u);
  expectEvalValue(typed.values[0], VAR_TYPE_WAVE, VALUE_KIND_NONE, Value(), -1);
}

TEST(EvalResults, AddValueFillsTheFields) {
  struct Case {
    std::string name;
    void (*add)(EvalResults&);
    int32_t varType;
    int32_t valueKind;
    Value value;
    int32_t reg;
  };
  // The lambdas capture nothing, so they convert to the plain function pointer in Case. What an
  // overload is not given shows up as kind 0, register -1 or an empty Value.
  const std::vector<Case> cases = {
      {"double", [](EvalResults& r) { r.addValue(2.5); }, VAR_TYPE_CONST, 0, Value(2.5), -1},
      {"type and register", [](EvalResults& r) { r.addValue(VAR_TYPE_VAR, 5); }, VAR_TYPE_VAR, 0, Value(), 5},
      {"type and text", [](EvalResults& r) { r.addValue(VAR_TYPE_STRING, std::string("abc")); }, VAR_TYPE_STRING,
       0, Value("abc"), -1},
      {"value", [](EvalResults& r) { r.addValue(Value(int32_t{7})); }, VAR_TYPE_CONST, 0, Value(int32_t{7}), -1},
      {"type and value", [](EvalResults& r) { r.addValue(VAR_TYPE_CVAR, Value(uint32_t{3})); }, VAR_TYPE_CVAR, 0,
       Value(uint32_t{3}), -1},
      {"type, kind and value", [](EvalResults& r) { r.addValue(VAR_TYPE_CONST, VALUE_KIND_BOOL, Value(true)); },
       VAR_TYPE_CONST, VALUE_KIND_BOOL, Value(true), -1},
      {"type, kind, value and register",
       [](EvalResults& r) { r.addValue(VAR_TYPE_VAR, VALUE_KIND_ARG, Value(1.5), 9); }, VAR_TYPE_VAR,
       VALUE_KIND_ARG, Value(1.5), 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EvalResults results;
    c.add(results);
    ASSERT_EQ(results.values.size(), 1u);
    expectEvalValue(results.values[0], c.varType, c.valueKind, c.value, c.reg);
  }
}

TEST(EvalResults, GetValueReadsTheLastValue) {
  EvalResults results;
  results.addValue(2.5);
  results.addValue(VAR_TYPE_CONST, Value(int32_t{7}));
  // With 2.5 added first and 7 second, the result is the integer 7. Reading does not remove it, so
  // both entries are still there afterwards.
  const Value last = results.getValue();
  ASSERT_EQ(last.type(), Value::TYPE_INT);
  EXPECT_EQ(last.toInt(), 7);
  EXPECT_EQ(results.values.size(), 2u);
}
