/*
 * Checks the conditional operator and the unary operators -, +, ~ and !. With a var involved they
 * emit code into a new register, and with constants they yield a folded value and no instructions.
 * A conditional on a var compiles both sides into one shared register, so each side must be a
 * number or a var, whereas a constant condition just picks a side and accepts strings too. Refused
 * operands are reported with the types found, after which a conditional returns no value and a
 * unary operator its operand.
 */
#include "CompilerTestSupport.hpp"

#include <gtest/gtest.h>

using namespace vextro;
using vextro::testing::CompilerTestBed;
using vextro::testing::listing;
using vextro::testing::messageTexts;

using Strings = std::vector<std::string>;

// x is R1 and y R2.
TEST(Conditional, VarConditionLoadsEitherValueIntoOneRegister) {
  struct Case {
    const char* expression;
    Strings entries;
  };
  // "brz R1" goes to the else part when x is zero. R0 reads as zero, so "brz R0, end1" jumps in
  // any case and keeps the first side from running into the second. Both sides finish in the same
  // register: in the second case y + 1 is worked out in R3 and then copied to R4, which the else
  // part loads directly from y.
  const Case cases[] = {
      // Constants are truncated: 1.7 loads 1.
      {"x ? 1.7 : 3",
       {"[branch]", "brz R1, else0", "addi R3, R0, 1", "brz R0, end1", "else0:", "addi R3, R0, 3", "end1:"}},
      {"x ? y + 1 : y",
       {"[branch]", "brz R1, else0", "addi R3, R2, 1", "addi R4, R3, 0", "brz R0, end1",
        "else0:", "addi R4, R2, 0", "end1:"}},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const Compiler::Result chosen = bed.runLast(std::string("var x = 1; var y = 2;\n") + c.expression + ";");
    EXPECT_EQ(listing(chosen), c.entries) << c.expression;
    ASSERT_EQ(chosen->values.size(), 1u);
    EXPECT_EQ(chosen->values[0].varType, VAR_TYPE_VAR);
    ASSERT_TRUE(chosen->node);
    // The node sits on the leading [branch] entry, ahead of the code of both sides.
    EXPECT_EQ(chosen->node, chosen->asmList[0].node);
    // The conditional adds an element to the program graph that holds its source text, and the
    // loop below checks that its instructions, those of both sides included, refer to it by id.
    const Element& element = bed.compiler.programGraph.getElements().back();
    EXPECT_EQ(element.type, ELEMENT_INST);
    EXPECT_EQ(element.code, chosen->text);
    for (const Asm& entry : chosen->asmList) {
      EXPECT_EQ(entry.elementId, element.id) << c.expression;
    }
  }
  CompilerTestBed bed;
  // The text keeps the parentheses of the condition and leaves out the semicolon.
  EXPECT_EQ(bed.runLast("var x = 1; var y = 2;\n(x > 0) ? y : 3;")->text, "(x > 0) ? y : 3");
}

TEST(Conditional, ConstantConditionPicksAValueWhileCompiling) {
  struct Case {
    const char* expression;
    Strings entries;
    Value value;
    double n;
  };
  // The value not taken is compiled first; so n ends with the taken one's.
  const Case cases[] = {
      {"c ? (n = 1) : (n = 2)", {}, Value(1.0), 1},
      {"(c - 2) ? (n = 1) : (n = 2)", {}, Value(2.0), 2},
      {"c ? \"a\" : 3", {}, Value("a"), 0},
      {"c ? x : 3", {"addi R2, R1, 0"}, Value(), 0},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const Compiler::Result chosen =
        bed.runLast(std::string("var x = 1; cvar c = 2; cvar n = 0;\n") + c.expression + ";");
    EXPECT_EQ(listing(chosen), c.entries) << c.expression;
    ASSERT_EQ(chosen->values.size(), 1u) << c.expression;
    // A case without an expected value yields a register, so there is no constant to compare.
    if (c.value.type() != Value::TYPE_NONE) {
      EXPECT_TRUE(chosen->getValue() == c.value) << c.expression;
    }
    // n starts at 0 and must still be 0 where neither side assigns it.
    EXPECT_TRUE(bed.scope->getCvar("n", true).value == Value(c.n)) << c.expression;
    EXPECT_TRUE(bed.compiler.messages.empty()) << c.expression;
  }
}

TEST(Conditional, RefusedConditionsAndValues) {
  struct Case {
    const char* expression;
    const char* message;
  };
  // A string or wave is refused as a condition, although ! accepts both. As a side it is refused
  // when the condition is a var, because the choice would then fall at run time.
  const Case cases[] = {
      {"\"a\" ? 1 : 2", "conditional expression expects a var, cvar or const argument"},
      {"w ? 1 : 2", "conditional expression expects a var, cvar or const argument"},
      {"x ? w : 2", "can't modify a wave variable depending on a var"},
      {"x ? 1 : \"b\"", "can't modify a string variable depending on a var"},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    bed.bindWave("w", 8);
    const Compiler::Result refused = bed.runLast(std::string("var x = 1;\n") + c.expression + ";");
    EXPECT_TRUE(refused->values.empty()) << c.expression;
    EXPECT_EQ(messageTexts(bed.compiler), (Strings{std::string("error 2: ") + c.message})) << c.expression;
  }
}

TEST(Unary, ConstantsFold) {
  struct Case {
    const char* expression;
    int type;
    Value value;
    Strings messages;
  };
  // Inversion works on 32 bits: ~5 is 4294967295 - 5 = 4294967290, and 2.5 is cut to 2 first,
  // giving 4294967293. An operand out of range is a warning and not an error; the 2147483647 for
  // 5e9 is the complement of 2147483648. Negating the cvar c gives a const, while + passes it
  // through as the cvar it was. For ! the 0.5 is cut to 0, so the result is 1.
  const Case cases[] = {
      {"-c", VAR_TYPE_CONST, Value(-4.0), {}},
      {"-2.5", VAR_TYPE_CONST, Value(-2.5), {}},
      {"+c", VAR_TYPE_CVAR, Value(4.0), {}},
      {"~5", VAR_TYPE_CONST, Value(4294967290u), {}},
      {"~2.5", VAR_TYPE_CONST, Value(4294967293u), {}},
      {"~-1", VAR_TYPE_CONST, Value(0u), {}},
      {"~5e9", VAR_TYPE_CONST, Value(2147483647u), {"warning 2: undefined value, out of range"}},
      {"!0", VAR_TYPE_CONST, Value(1), {}},
      {"!0.5", VAR_TYPE_CONST, Value(1), {}},
      {"!c", VAR_TYPE_CONST, Value(0), {}},
      // Strings and waves are true when their text is not empty.
      {"!\"abc\"", VAR_TYPE_CONST, Value(0), {}},
      {"!\"\"", VAR_TYPE_CONST, Value(1), {}},
      {"!w", VAR_TYPE_CONST, Value(0), {}},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    bed.bindWave("w", 8);
    const Compiler::Result folded = bed.runLast(std::string("cvar c = 4;\n") + c.expression + ";");
    ASSERT_EQ(folded->values.size(), 1u) << c.expression;
    EXPECT_EQ(folded->values[0].varType, c.type) << c.expression;
    // The expected values are written as double, unsigned or int on purpose, since values of
    // different kinds do not compare as equal.
    EXPECT_TRUE(folded->values[0].value == c.value) << c.expression << ": " << folded->getValue().toString();
    EXPECT_TRUE(folded->asmList.empty()) << c.expression;
    EXPECT_EQ(messageTexts(bed.compiler), c.messages) << c.expression;
  }
}

// x is R1.
TEST(Unary, VarsGetAFreshRegister) {
  struct Case {
    const char* expression;
    Strings entries;
    int32_t reg;
  };
  // Negation is 0 - x and inversion is -1 - x, which for x = 5 gives -6, the same as flipping all
  // bits. For ! the result starts at 0 and a zero x jumps to "nzero0", where 1 is loaded;
  // otherwise "brz R0" skips that load. The + emits nothing and returns x's own register. In the
  // last case the sum already has R2, and the negation still takes a new one.
  const Case cases[] = {
      {"-x", {"addi R2, R0, 0", "subr R2, R1"}, 2},
      {"~x", {"addi R2, R0, -1", "subr R2, R1"}, 2},
      {"!x", {"addi R2, R0, 0", "brz R1, nzero0", "brz R0, end1", "nzero0:", "addi R2, R0, 1", "end1:"}, 2},
      {"+x", {}, 1},
      {"-(x + 1)", {"addi R2, R1, 1", "addi R3, R0, 0", "subr R3, R2"}, 3},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const Compiler::Result operated = bed.runLast(std::string("var x = 1;\n") + c.expression + ";");
    EXPECT_EQ(listing(operated), c.entries) << c.expression;
    ASSERT_EQ(operated->values.size(), 1u) << c.expression;
    EXPECT_EQ(operated->values[0].varType, VAR_TYPE_VAR) << c.expression;
    EXPECT_EQ(operated->values[0].reg, c.reg) << c.expression;
  }
}

TEST(Unary, RefusedOperands) {
  struct Case {
    const char* expression;
    const char* message;
  };
  const Case cases[] = {
      {"-s", "only const or var types can be negated, string given"},
      {"~s", "only const or var types can be inverted, string given"},
      {"~w", "only const or var types can be inverted, wave given"},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    bed.bindWave("w", 8);
    const Compiler::Result refused = bed.runLast(std::string("string s = \"a\";\n") + c.expression + ";");
    EXPECT_EQ(messageTexts(bed.compiler), (Strings{std::string("error 2: ") + c.message})) << c.expression;
    // The operand comes back as it was.
    ASSERT_EQ(refused->values.size(), 1u) << c.expression;
  }
  // Without an operand result: "none".
  CompilerTestBed bed;
  // The nodes are built by hand because their operand, a bare type, gives no result to work on,
  // which leads to "none" in the messages.
  Expression::Ptr_t negate(makeCommand(eNEG, makeVarType(VAR_TYPE_VAR)));
  Expression::Ptr_t invert(makeCommand(eINV, makeVarType(VAR_TYPE_VAR)));
  Expression::Ptr_t negation(makeCommand(eNOT, makeVarType(VAR_TYPE_VAR)));
  for (const Expression::Ptr_t& node : {negate, invert, negation}) {
    node->children[0]->line = 6;
  }
  EXPECT_TRUE(bed.compiler.evalNegate(negate, bed.scope)->values.empty());
  EXPECT_TRUE(bed.compiler.evalInvert(invert, bed.scope)->values.empty());
  EXPECT_TRUE(bed.compiler.evalNot(negation, bed.scope)->values.empty());
  // Unlike the other three, evalPlus returns null for a missing operand result and adds no
  // message, so four calls leave three messages. It looks at the operand alone, so the negation
  // node serves as well.
  EXPECT_EQ(bed.compiler.evalPlus(negate, bed.scope), nullptr);
  EXPECT_EQ(messageTexts(bed.compiler),
            (Strings{"error 6: only const or var types can be negated, none given",
                     "error 6: only const or var types can be inverted, none given",
                     "error 6: const or var types can be logically inverted, none given"}));
}
