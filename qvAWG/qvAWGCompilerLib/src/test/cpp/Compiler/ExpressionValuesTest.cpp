// Compiled expressions run on the sequencer's 32-bit registers must leave
// the value the expression has, for every x in a range around the constants.
#include "AsmInterpreter.hpp"
#include "CompilerTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace vextro;
using vextro::testing::CompilerTestBed;
using vextro::testing::messageTexts;
using vextro::testing::runAsm;

namespace {

using Oracle = std::function<int64_t(int64_t x, int64_t y)>;

// Pairs a source expression with the same computation in C++. The oracle works in 64 bits so that
// products such as -40 * 4294967295 stay exact; expectValues then cuts them down to 32.
struct ExpressionCase {
  std::string expression;
  Oracle value;
};

/// The expression compiled with var x and var y, run for each x from -40
/// to 40 and a few y; its register (or folded value) against the oracle.
void expectValues(const ExpressionCase& c) {
  // The expression is compiled once, and its code then runs for 3 values of y times 81 of x. A
  // failed ASSERT leaves just this function, so the calling loop goes on to its next case.
  CompilerTestBed bed;
  // The declarations are there to give x and y registers. The result is that of the last statement
  // alone, so their initial zeros do not overwrite the values preset for each run.
  const Compiler::Result compiled = bed.runLast("var x = 0; var y = 0;\n" + c.expression + ";");
  ASSERT_TRUE(bed.compiler.messages.empty()) << c.expression << ": " << messageTexts(bed.compiler).front();
  ASSERT_EQ(compiled->values.size(), 1u) << c.expression;
  const EvalResultValue& value = compiled->values[0];
  // Register numbers depend on the order of allocation, so they are looked up and not assumed.
  const int32_t xRegister = bed.scope->getVarRegister("x");
  const int32_t yRegister = bed.scope->getVarRegister("y");
  for (const int64_t y : {-7, 0, 3}) {
    for (int64_t x = -40; x <= 40; ++x) {
      // Negative inputs enter the registers in two's complement: -1 becomes 0xFFFFFFFF.
      const auto registers = runAsm(
          compiled->asmList, {{xRegister, static_cast<uint32_t>(x)}, {yRegister, static_cast<uint32_t>(y)}});
      // A var result is read from its register after the run. Any other type was folded by the
      // compiler, and its value is the same for each x and y.
      const int32_t left =
          value.varType == VAR_TYPE_VAR ? static_cast<int32_t>(registers.at(value.reg)) : value.value.toInt();
      // The conversion to uint32_t keeps the low 32 bits, as a register does. For x * 3e9 with x =
      // 1, 3000000000 becomes -1294967296.
      const auto expected = static_cast<int32_t>(static_cast<uint32_t>(c.value(x, y)));
      ASSERT_EQ(left, expected) << c.expression << " for x = " << x << ", y = " << y;
    }
  }
}

} // namespace

// The range of x covers both sides of the small constants, so a bound that is off by one shows up.
// For whole x, x > -2.5 means x >= -2, that is x > -3: cutting the bound to -2 would lose x = -2.
// Likewise x < 5.5 must still accept 5. The constants 2147483648 and 3e9 lie outside the signed
// 32-bit range, so equality with them must give 0 throughout. Most comparisons appear with the
// constant on either side, because swapping the operands also mirrors the operator.
TEST(ExpressionValues, ComparisonsWithWholeAndFractionalConstants) {
  // Registers hold whole numbers, so a fractional bound is met by rounding
  // it the way each comparison needs, and equality with it never holds.
  const ExpressionCase cases[] = {
      {"x < 5", [](int64_t x, int64_t) { return x < 5; }},
      {"5 < x", [](int64_t x, int64_t) { return 5 < x; }},
      {"x > 5", [](int64_t x, int64_t) { return x > 5; }},
      {"5 > x", [](int64_t x, int64_t) { return 5 > x; }},
      {"x <= 5", [](int64_t x, int64_t) { return x <= 5; }},
      {"x >= 5", [](int64_t x, int64_t) { return x >= 5; }},
      {"x != 7", [](int64_t x, int64_t) { return x != 7; }},
      {"x == 7", [](int64_t x, int64_t) { return x == 7; }},
      {"-3 == x", [](int64_t x, int64_t) { return -3 == x; }},
      {"x == 2147483648", [](int64_t x, int64_t) { return x == 2147483648; }},
      {"x == 3e9", [](int64_t x, int64_t) { return x == 3000000000; }},
      {"x > 5.5", [](int64_t x, int64_t) { return x > 5.5; }},
      {"5.5 < x", [](int64_t x, int64_t) { return 5.5 < x; }},
      {"x < 5.5", [](int64_t x, int64_t) { return x < 5.5; }},
      {"5.5 > x", [](int64_t x, int64_t) { return 5.5 > x; }},
      {"x > -2.5", [](int64_t x, int64_t) { return x > -2.5; }},
      {"-2.5 > x", [](int64_t x, int64_t) { return -2.5 > x; }},
      {"x <= 5.5", [](int64_t x, int64_t) { return x <= 5.5; }},
      {"x >= -2.5", [](int64_t x, int64_t) { return x >= -2.5; }},
      {"x == 5.5", [](int64_t, int64_t) { return 0; }},
      {"5.5 == x", [](int64_t, int64_t) { return 0; }},
      {"x != 5.5", [](int64_t, int64_t) { return 1; }},
      {"x < y", [](int64_t x, int64_t y) { return x < y; }},
      {"x > y", [](int64_t x, int64_t y) { return x > y; }},
      {"x <= y", [](int64_t x, int64_t y) { return x <= y; }},
      {"x >= y", [](int64_t x, int64_t y) { return x >= y; }},
      {"x == y", [](int64_t x, int64_t y) { return x == y; }},
      {"x != y", [](int64_t x, int64_t y) { return x != y; }},
  };
  for (const ExpressionCase& c : cases) {
    expectValues(c);
  }
}

// Large factors are checked modulo 2^32: 0xFFFFFFFF acts as -1, so x = 3 gives 12884901885, whose
// low word is -3. With 2147483648.0 an odd x gives -2147483648 and an even x gives 0. The postfix
// forms must yield the old value although the variable itself has already changed.
TEST(ExpressionValues, ArithmeticAndBitwiseOperators) {
  std::vector<ExpressionCase> cases = {
      {"x + 3", [](int64_t x, int64_t) { return x + 3; }},
      {"3 + x", [](int64_t x, int64_t) { return x + 3; }},
      {"1 - x", [](int64_t x, int64_t) { return 1 - x; }},
      {"x - 4", [](int64_t x, int64_t) { return x - 4; }},
      {"x + y", [](int64_t x, int64_t y) { return x + y; }},
      {"x - y", [](int64_t x, int64_t y) { return x - y; }},
      // Whole literals wider than 31 bits read as their low word; these are
      // the factors as written.
      {"x * 3e9", [](int64_t x, int64_t) { return x * 3000000000; }},
      {"x * 0xFFFFFFFF", [](int64_t x, int64_t) { return x * 4294967295; }},
      {"x * 2147483648.0", [](int64_t x, int64_t) { return x * 2147483648; }},
      {"x & 5", [](int64_t x, int64_t) { return x & 5; }},
      {"x | 6", [](int64_t x, int64_t) { return x | 6; }},
      {"x & y", [](int64_t x, int64_t y) { return x & y; }},
      {"x | y", [](int64_t x, int64_t y) { return x | y; }},
      {"x & 0x7FFFF000", [](int64_t x, int64_t) { return x & 0x7FFFF000; }},
      {"~x", [](int64_t x, int64_t) { return ~x; }},
      {"!x", [](int64_t x, int64_t) { return !x; }},
      {"-x", [](int64_t x, int64_t) { return -x; }},
      {"+x", [](int64_t x, int64_t) { return x; }},
      {"x++", [](int64_t x, int64_t) { return x; }},
      {"++x", [](int64_t x, int64_t) { return x + 1; }},
      {"x--", [](int64_t x, int64_t) { return x; }},
      {"--x", [](int64_t x, int64_t) { return x - 1; }},
  };
  // Small factors in both operand orders take in zero, one, powers of two and numbers between
  // them, which a multiplication built from shifts and additions has to treat differently. The
  // lambdas capture n by value because they run after this loop has ended.
  for (int64_t n = 0; n <= 9; ++n) {
    cases.push_back({"x * " + std::to_string(n), [n](int64_t x, int64_t) { return x * n; }});
    cases.push_back({std::to_string(n) + " * x", [n](int64_t x, int64_t) { return x * n; }});
  }
  for (const ExpressionCase& c : cases) {
    expectValues(c);
  }
}

// Logical operators yield 0 or 1 and not an operand, so x && 2 is 1 for x = 3. In the conditional
// expression the constant 1.7 ends up in a register and is cut to 1. Negative values of x and y
// check that each nonzero number counts as true, not just positive ones.
TEST(ExpressionValues, LogicalOperatorsAndTheConditionalExpression) {
  const ExpressionCase cases[] = {
      {"(x > 0) && (y > 0)", [](int64_t x, int64_t y) { return x > 0 && y > 0; }},
      {"(x > 0) || (y > 0)", [](int64_t x, int64_t y) { return x > 0 || y > 0; }},
      {"x && y", [](int64_t x, int64_t y) { return x && y; }},
      {"x || y", [](int64_t x, int64_t y) { return x || y; }},
      {"x && 2", [](int64_t x, int64_t) { return x != 0; }},
      {"!(x < 3) || (y == 0)", [](int64_t x, int64_t y) { return !(x < 3) || y == 0; }},
      {"(x > 0) ? 1.7 : 3", [](int64_t x, int64_t) { return x > 0 ? 1 : 3; }},
      {"x ? y : -4", [](int64_t x, int64_t y) { return x ? y : -4; }},
      {"(x >= y) ? x - y : y - x", [](int64_t x, int64_t y) { return x >= y ? x - y : y - x; }},
  };
  for (const ExpressionCase& c : cases) {
    expectValues(c);
  }
}

// The var's register itself moves on, whatever the operator yields.
TEST(ExpressionValues, IncrementsChangeTheVariable) {
  // The second member is the change to x, which is the same for the prefix and postfix forms.
  const std::pair<const char*, int32_t> cases[] = {{"x++", 1}, {"++x", 1}, {"x--", -1}, {"--x", -1}};
  for (const auto& [expression, step] : cases) {
    CompilerTestBed bed;
    const Compiler::Result compiled = bed.runLast(std::string("var x = 0;\n") + expression + ";");
    const int32_t xRegister = bed.scope->getVarRegister("x");
    // Starting from 10 and not from the declared 0 shows that the code works on the register: x++
    // must leave 11, where a value folded from the declaration would leave 1.
    const auto registers = runAsm(compiled->asmList, {{xRegister, 10u}});
    EXPECT_EQ(static_cast<int32_t>(registers.at(xRegister)), 10 + step) << expression;
  }
}
