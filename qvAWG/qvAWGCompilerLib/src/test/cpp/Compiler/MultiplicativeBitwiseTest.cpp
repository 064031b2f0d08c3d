#include "CompilerTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace vextro;
using vextro::testing::CompilerTestBed;
using vextro::testing::listing;
using vextro::testing::messageTexts;

using Strings = std::vector<std::string>;

TEST(Multiplicative, ConstantsFold) {
  struct Case {
    const char* expression;
    int type;
    Value value;
  };
  // One cvar operand makes the result a cvar. The remainder takes the sign of the dividend (-7 % 3
  // is -1, 7 % -3 is 1) and keeps fractions. It binds tighter than +: 7 % 3 + 5 is 6, whereas 7 %
  // 8 would be 7.
  const Case cases[] = {
      {"2 * 3", VAR_TYPE_CONST, Value(6.0)},     {"c * 2", VAR_TYPE_CVAR, Value(10.0)},
      {"7 / 2", VAR_TYPE_CONST, Value(3.5)},     {"c / 4", VAR_TYPE_CVAR, Value(1.25)},
      {"7 % 3", VAR_TYPE_CONST, Value(1.0)},     {"-7 % 3", VAR_TYPE_CONST, Value(-1.0)},
      {"7 % -3", VAR_TYPE_CONST, Value(1.0)},    {"7.5 % 2", VAR_TYPE_CONST, Value(1.5)},
      {"7 % 3 + 5", VAR_TYPE_CONST, Value(6.0)},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const Compiler::Result folded = bed.runLast(std::string("cvar c = 5;\n") + c.expression + ";");
    ASSERT_EQ(folded->values.size(), 1u) << c.expression;
    EXPECT_EQ(folded->values[0].varType, c.type) << c.expression;
    EXPECT_TRUE(folded->values[0].value == c.value) << c.expression << ": " << folded->getValue().toString();
    EXPECT_TRUE(folded->asmList.empty()) << c.expression;
    EXPECT_TRUE(bed.compiler.messages.empty()) << c.expression;
  }
  // A zero divisor of a remainder is not checked.
  CompilerTestBed bed;
  // NaN compares unequal even to itself, so isnan is needed instead of a comparison of values.
  // Division differs here: 6 / 0 is reported as an error.
  EXPECT_TRUE(std::isnan(bed.runLast("7 % 0;")->getValue().toDouble()));
  EXPECT_TRUE(bed.compiler.messages.empty());
}

TEST(Multiplicative, RefusedOperands) {
  struct Case {
    const char* expression;
    const char* message;
  };
  // Where two rules could apply, the message shows which one wins: w / x complains about the var,
  // not the wave. A var may be multiplied by a constant, but neither by a fraction nor by a
  // negative number.
  const Case cases[] = {
      {"x / 2", "division is not supported for var, only for const"},
      {"2 / x", "division is not supported for var, only for const"},
      {"w / x", "division is not supported for var, only for const"},
      {"6 / 0", "division by zero"},
      {"w / 0", "division by zero"},
      {"4 / w", "can't divide a const by a wave"},
      {"\"a\" / 2", "can't divide a string and a const variable"},
      {"x % 2", "can't apply modulo on a var with a const variable"},
      {"x * \"abc\"", "can't multiply a var and a string variable"},
      {"x * y", "can't multiply a var and a var variable"},
      {"x * 2.5", "a var variable can just be multiplied with a natural number"},
      {"x * -2", "a var variable can just be multiplied with a natural number"},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    bed.bindWave("w", 8);
    const Compiler::Result refused = bed.runLast(std::string("var x = 1; var y = 2;\n") + c.expression + ";");
    EXPECT_EQ(messageTexts(bed.compiler), (Strings{std::string("error 2: ") + c.message})) << c.expression;
    // A refused expression must not leave half of its code behind.
    EXPECT_TRUE(refused->asmList.empty()) << c.expression;
  }
}

TEST(Bitwise, ConstantsFoldOnTheir32Bits) {
  struct Case {
    const char* expression;
    uint32_t value;
    Strings messages;
  };
  // Operands are truncated, not rounded: 6.7 & 3 is 6 & 3 = 2, where 7 & 3 would be 3. Negative
  // numbers use their two's complement bits, so -8 | 1 is 0xFFFFFFF8 | 1 = 0xFFFFFFF9. 5e9 does
  // not fit and acts as 0x80000000, which gives 0 with & 1 and 0x80000001 with | 1.
  const Case cases[] = {
      {"6 & 3", 2, {}},
      {"6.7 & 3", 2, {}},
      {"-1 & 255", 255, {}},
      {"6 | 3", 7, {}},
      {"-8 | 1", 0xFFFFFFF9u, {}},
      {"5e9 & 1", 0, {"warning 1: undefined value, out of range"}},
      {"5e9 | 1", 0x80000001u, {"warning 1: undefined value, out of range"}},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const Compiler::Result folded = bed.runLast(std::string(c.expression) + ";");
    ASSERT_EQ(folded->values.size(), 1u) << c.expression;
    EXPECT_EQ(folded->values[0].varType, VAR_TYPE_CONST) << c.expression;
    EXPECT_TRUE(folded->values[0].value == Value(c.value))
        << c.expression << ": " << folded->getValue().toString();
    EXPECT_EQ(messageTexts(bed.compiler), c.messages) << c.expression;
  }
}

// x is R1 and y R2.
TEST(Bitwise, VarsCombineInAFreshRegister) {
  struct Case {
    const char* expression;
    Strings entries;
  };
  // A constant becomes the immediate operand whichever side it is on. andr and orr overwrite their
  // first register, so x is first copied to R3; working on R1 would change the variable. In the
  // last two cases R4 turns x + 1 into 0 or 1: x = 1 gives R3 = 2 and R4 = 1, x = -1 gives 0 for
  // both.
  const Case cases[] = {
      {"x & 5", {"andi R3, R1, 5"}},
      {"5 & x", {"andi R3, R1, 5"}},
      {"x | 6", {"ori R3, R1, 6"}},
      {"x & y", {"addi R3, R1, 0", "andr R3, R2"}},
      {"x | y", {"addi R3, R1, 0", "orr R3, R2"}},
      // A condition constant that decides alone drops the var's code.
      {"(x + 1) & (2 < 1)", {}},
      {"(x + 1) | (1 < 2)", {}},
      // One that does not leaves the var as a condition.
      {"(x + 1) & (1 < 2)",
       {"addi R3, R1, 1", "addi R4, R0, 0", "brz R3, bool0", "addi R4, R0, 1", "bool0:"}},
      {"(x + 1) | (2 < 1)",
       {"addi R3, R1, 1", "addi R4, R0, 0", "brz R3, bool0", "addi R4, R0, 1", "bool0:"}},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const Compiler::Result combined =
        bed.runLast(std::string("var x = 1; var y = 2;\n") + c.expression + ";");
    EXPECT_EQ(listing(combined), c.entries) << c.expression;
    ASSERT_EQ(combined->values.size(), 1u) << c.expression;
    EXPECT_TRUE(bed.compiler.messages.empty()) << c.expression;
  }
  CompilerTestBed bed;
  const Compiler::Result decided = bed.runLast("var x = 1;\nx | (1 < 2);");
  // The result is no longer a var in a register but the constant 1 of bool kind, so users of the
  // value have to look at its type.
  EXPECT_EQ(decided->values[0].varType, VAR_TYPE_CONST);
  EXPECT_EQ(decided->values[0].valueKind, VALUE_KIND_BOOL);
  EXPECT_TRUE(decided->getValue() == Value(1));
}

TEST(Bitwise, LogicalOperatorsCombineConditions) {
  CompilerTestBed bed;
  // Both operands become conditions, the left first.
  const Compiler::Result both = bed.runLast("var a = 1; var b = 2;\na && b;");
  // Each operand is first reduced to 0 or 1, because a bitwise AND of the raw values would be
  // wrong: with a = 1 and b = 2, 1 & 2 is 0, although both are true.
  EXPECT_EQ(listing(both),
            (Strings{"addi R3, R0, 0", "brz R1, bool0", "addi R3, R0, 1", "bool0:", "addi R4, R0, 0",
                     "brz R2, bool1", "addi R4, R0, 1", "bool1:", "addi R5, R3, 0", "andr R5, R4"}));
  EXPECT_EQ(both->values[0].valueKind, VALUE_KIND_BOOL);
  const Compiler::Result either = bed.runLast("(a < 1) || (b < 1);");
  // Registers continue from the first statement, which ended at R5: the two comparisons take R6 to
  // R9 and the result R10.
  EXPECT_EQ(listing(either).back(), "orr R10, R9");

  const Compiler::Result folded = bed.runLast("3 && 0.5;");
  EXPECT_EQ(folded->values[0].varType, VAR_TYPE_CONST);
  // 0.5 counts as false in a condition, so the result is 0 although neither operand equals 0.
  EXPECT_TRUE(folded->getValue() == Value(0u));
  EXPECT_TRUE(bed.compiler.messages.empty());

  bed.bindWave("w", 8);
  // One mistake gives two messages: the failed conversion of w leaves an operand without a type,
  // which the OR then refuses as well. The line is 1 because this run has a source of its own,
  // while a is still known from the first.
  bed.runLast("a || w;");
  EXPECT_EQ(messageTexts(bed.compiler),
            (Strings{"error 1: can't interpret wave as boolean expression",
                     "error 1: can't apply bitwise OR on a var and a notype variable"}));
}

TEST(Bitwise, RefusedOperands) {
  struct Case {
    const char* expression;
    const char* message;
  };
  // 5e9 next to a var is an error, whereas between two constants the same text is just a warning.
  const Case cases[] = {
      {"\"a\" & 1", "can't apply bitwise AND on a string and a const variable"},
      {"x & w", "can't apply bitwise AND on a var and a wave variable"},
      {"w | 1", "can't apply bitwise OR on a wave and a const variable"},
      {"x | 5e9", "undefined value, out of range"},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    bed.bindWave("w", 8);
    bed.runLast(std::string("var x = 1;\n") + c.expression + ";");
    EXPECT_EQ(messageTexts(bed.compiler), (Strings{std::string("error 2: ") + c.message})) << c.expression;
  }
}
