/*
 * Checks how comparisons are compiled, together with the two helpers they lean on, toBool and
 * invertCondition. With a var operand a comparison becomes a subtraction and a branch around two
 * loads; with constants it folds to an int 0 or 1. The operators <=, >= and != are built by
 * inverting >, < and ==, so they show an extra instruction, lose the bool kind and repeat the
 * errors of the comparison beneath. The later tests call toBool and invertCondition directly with
 * handmade operands.
 */
#include "CompilerTestSupport.hpp"

#include <gtest/gtest.h>

using namespace vextro;
using vextro::testing::CompilerTestBed;
using vextro::testing::listing;
using vextro::testing::messageTexts;
using vextro::testing::operand;

using Strings = std::vector<std::string>;

// x is R1 and y R2; each comparison draws its work register, then its result.
TEST(Comparison, RunTimeComparisonsBranchAroundTwoLoads) {
  struct Case {
    const char* expression;
    Strings entries;
    int32_t reg;
  };
  // The branch is taken when the work register is above zero. For "x < 5" R3 is x - 4: x = 4 gives
  // 0, falls through and loads 1, while x = 5 gives 1 and jumps with the 0 kept. For "x > 5" R3 is
  // x - 5 and the 1 is loaded first, so the jump keeps it. Between two vars the smaller side is
  // subtracted from the larger one expected, as y - x for "x < y". The closing "xnori ..., -2"
  // flips the lowest bit, turning 0 into 1 and 1 into 0. No whole register equals 5.5, so that
  // case just loads 0.
  const Case cases[] = {
      {"x < 5", {"addi R3, R1, -4", "addi R4, R0, 0", "brgz R3, false0", "addi R4, R0, 1", "false0:"}, 4},
      {"5 < x", {"addi R3, R1, -5", "addi R4, R0, 1", "brgz R3, true0", "addi R4, R0, 0", "true0:"}, 4},
      {"x > 5", {"addi R3, R1, -5", "addi R4, R0, 1", "brgz R3, true0", "addi R4, R0, 0", "true0:"}, 4},
      {"5 > x", {"addi R3, R1, -4", "addi R4, R0, 0", "brgz R3, false0", "addi R4, R0, 1", "false0:"}, 4},
      {"x < y",
       {"addi R3, R2, 0", "subr R3, R1", "addi R4, R0, 1", "brgz R3, true0", "addi R4, R0, 0", "true0:"},
       4},
      {"x > y",
       {"addi R3, R1, 0", "subr R3, R2", "addi R4, R0, 1", "brgz R3, true0", "addi R4, R0, 0", "true0:"},
       4},
      {"x == 5", {"addi R3, R1, -5", "addi R4, R0, 1", "brz R3, true0", "addi R4, R0, 0", "true0:"}, 4},
      {"5 == x", {"addi R3, R1, -5", "addi R4, R0, 1", "brz R3, true0", "addi R4, R0, 0", "true0:"}, 4},
      {"x == y",
       {"addi R3, R1, 0", "subr R3, R2", "addi R4, R0, 1", "brz R3, true0", "addi R4, R0, 0", "true0:"},
       4},
      // The negated bound would not fit a signed immediate.
      {"x == 2147483648.0",
       {"addi R4, R0, 0", "addiu R4, R4, 524288", "addi R3, R1, 0", "subr R3, R4", "addi R5, R0, 1",
        "brz R3, true0", "addi R5, R0, 0", "true0:"},
       5},
      {"x <= 5",
       {"addi R3, R1, -5", "addi R4, R0, 1", "brgz R3, true0", "addi R4, R0, 0",
        "true0:", "xnori R5, R4, -2"},
       5},
      {"x >= 5",
       {"addi R3, R1, -4", "addi R4, R0, 0", "brgz R3, false0", "addi R4, R0, 1",
        "false0:", "xnori R5, R4, -2"},
       5},
      {"x != 5",
       {"addi R3, R1, -5", "addi R4, R0, 1", "brz R3, true0", "addi R4, R0, 0", "true0:", "xnori R5, R4, -2"},
       5},
      // Whole registers: 5.5 is ceiled for <, floored for >.
      {"x < 5.5", {"addi R3, R1, -5", "addi R4, R0, 0", "brgz R3, false0", "addi R4, R0, 1", "false0:"}, 4},
      {"x > 5.5", {"addi R3, R1, -5", "addi R4, R0, 1", "brgz R3, true0", "addi R4, R0, 0", "true0:"}, 4},
      {"5.5 < x", {"addi R3, R1, -5", "addi R4, R0, 1", "brgz R3, true0", "addi R4, R0, 0", "true0:"}, 4},
      {"x == 5.5", {"addi R3, R0, 0"}, 3},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    // The declarations stay on a line of their own and outside the listing; they fix x to R1 and y
    // to R2, so R3 is the first register free for the comparison.
    const Compiler::Result compared =
        bed.runLast(std::string("var x = 1; var y = 2;\n") + c.expression + ";");
    EXPECT_EQ(listing(compared), c.entries) << c.expression;
    ASSERT_EQ(compared->values.size(), 1u) << c.expression;
    EXPECT_EQ(compared->values[0].varType, VAR_TYPE_VAR) << c.expression;
    // The register number tells whether an inversion took place: it puts its result in a new
    // register, R5 after R4.
    EXPECT_EQ(compared->values[0].reg, c.reg) << c.expression;
    EXPECT_TRUE(bed.compiler.messages.empty()) << c.expression;
  }
  // A comparison is a condition; its inversion is a plain var again.
  CompilerTestBed bed;
  EXPECT_EQ(bed.runLast("var x = 1; x < 5;")->values[0].valueKind, VALUE_KIND_BOOL);
  // Uses the x declared by the run before it on the same bed.
  EXPECT_EQ(bed.runLast("x >= 5;")->values[0].valueKind, VALUE_KIND_NONE);
}

TEST(Comparison, ConstantsFoldToZeroOrOne) {
  struct Case {
    const char* expression;
    int type;
    int32_t value;
  };
  // An ordering of two consts stays a const, and a cvar operand makes the result a cvar. "3 <= 3"
  // is 3 > 3, which is 0, inverted to 1. "2 != 2" shows that inversion keeps the cvar type that
  // folded equality gives.
  const Case cases[] = {
      {"3 < 4", VAR_TYPE_CONST, 1},
      {"4 < 3", VAR_TYPE_CONST, 0},
      {"3 > 4", VAR_TYPE_CONST, 0},
      {"c > 4", VAR_TYPE_CVAR, 1},
      {"3 <= 3", VAR_TYPE_CONST, 1},
      {"4 >= 5", VAR_TYPE_CONST, 0},
      // Folded equality is a cvar, and values of different kinds differ: the
      // double 1 of a literal is not the int 1 of a comparison.
      {"2 == 2", VAR_TYPE_CVAR, 1},
      {"2 == 3", VAR_TYPE_CVAR, 0},
      {"(2 == 2) == 1", VAR_TYPE_CVAR, 0},
      {"(2 == 2) == (3 == 3)", VAR_TYPE_CVAR, 1},
      {"2 != 2", VAR_TYPE_CVAR, 0},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const Compiler::Result folded = bed.runLast(std::string("cvar c = 5;\n") + c.expression + ";");
    ASSERT_EQ(folded->values.size(), 1u) << c.expression;
    EXPECT_EQ(folded->values[0].varType, c.type) << c.expression;
    // The value has to be an int and not merely equal to 0 or 1, because the kind decides later
    // equality checks such as "(2 == 2) == 1".
    EXPECT_EQ(folded->values[0].value.type(), Value::TYPE_INT) << c.expression;
    EXPECT_EQ(folded->values[0].value.toInt(), c.value) << c.expression;
    EXPECT_TRUE(folded->asmList.empty()) << c.expression;
  }
  CompilerTestBed bed;
  EXPECT_EQ(bed.runLast("3 < 4;")->values[0].valueKind, VALUE_KIND_BOOL);
  // "3 <= 4" passes through an inversion and so loses the bool kind that "3 < 4" carries.
  EXPECT_EQ(bed.runLast("3 <= 4;")->values[0].valueKind, VALUE_KIND_NONE);
}

TEST(Comparison, OperandsThatCannotBeCompared) {
  struct Case {
    const char* expression;
    const char* message;
  };
  // The message names the left operand's type before the right one's, whichever of them is at
  // fault.
  const Case cases[] = {
      {"\"a\" < 1", "can't compare data type string with const"},
      {"x > \"a\"", "can't compare data type var with string"},
      {"w == 1", "can't compare data type wave with const"},
      {"x == w", "can't compare data type var with wave"},
      // The bound does not fit 32 bits.
      {"x < 5e9", "undefined value, out of range"},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    bed.bindWave("w", 8);
    const Compiler::Result compared = bed.runLast(std::string("var x = 1;\n") + c.expression + ";");
    EXPECT_EQ(messageTexts(bed.compiler), (Strings{std::string("error 2: ") + c.message})) << c.expression;
  }
  // An inequality of what cannot be compared cannot be inverted either.
  CompilerTestBed bed;
  bed.bindWave("w", 8);
  // One mistake gives three messages: the comparison reports the types and yields no value, toBool
  // then finds notype, and the inversion is left with nothing it can invert.
  bed.runLast("w != 1;");
  EXPECT_EQ(messageTexts(bed.compiler),
            (Strings{"error 1: can't compare data type wave with const",
                     "error 1: can't interpret notype as boolean expression",
                     "error 1: can't logically invert a variable of type notype"}));
}

TEST(Comparison, ConditionValuesOfEveryType) {
  struct Case {
    Compiler::Result operand;
    int type;
    int32_t value;
  };
  // Numbers are cut to whole ones before the test, so 0.7 counts as 0, and a negative number
  // counts as 1. A string is judged by its text and not by its numeric value, so "0" is true. The
  // cvar keeps its type, whereas strings turn into a const.
  const Case cases[] = {
      {operand(VAR_TYPE_CONST, Value(0.7)), VAR_TYPE_CONST, 0},
      {operand(VAR_TYPE_CONST, Value(-3.0)), VAR_TYPE_CONST, 1},
      {operand(VAR_TYPE_CVAR, Value(2.0)), VAR_TYPE_CVAR, 1},
      {operand(VAR_TYPE_STRING, Value("0")), VAR_TYPE_CONST, 1},
      {operand(VAR_TYPE_STRING, Value("")), VAR_TYPE_CONST, 0},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const Compiler::Result condition = bed.compiler.toBool(c.operand, bed.scope);
    ASSERT_EQ(condition->values.size(), 1u);
    EXPECT_EQ(condition->values[0].varType, c.type);
    // Folded conditions stay of the plain kind; the bool kind appears below for a var.
    EXPECT_EQ(condition->values[0].valueKind, VALUE_KIND_NONE);
    EXPECT_TRUE(condition->values[0].value == Value(c.value)) << c.operand->getValue().toString();
  }

  CompilerTestBed bed;
  // The operand claims R5 without being declared, so the bed still hands out R1 for the result. R1
  // starts at 0, and a zero in R5 jumps over the load of 1.
  const Compiler::Result var = bed.compiler.toBool(operand(VAR_TYPE_VAR, Value(), 5), bed.scope);
  EXPECT_EQ(listing(var), (Strings{"addi R1, R0, 0", "brz R5, bool0", "addi R1, R0, 1", "bool0:"}));
  EXPECT_EQ(var->values[0].valueKind, VALUE_KIND_BOOL);
  // A value already of the bool kind comes back as the same object, so asking twice emits no
  // second branch.
  EXPECT_EQ(bed.compiler.toBool(var, bed.scope), var);

  bed.compiler.toBool(operand(VAR_TYPE_WAVE, Value("w")), bed.scope);
  // A result without values is reported as notype. The line is 0 in both messages because no line
  // was set on this bed.
  bed.compiler.toBool(std::make_shared<EvalResults>(), bed.scope);
  EXPECT_EQ(messageTexts(bed.compiler), (Strings{"error 0: can't interpret wave as boolean expression",
                                                 "error 0: can't interpret notype as boolean expression"}));
}

TEST(Comparison, InversionMakesAConditionFirst) {
  CompilerTestBed bed;
  // 5 becomes the condition 1 first and is then inverted to 0.
  const Compiler::Result five = bed.compiler.invertCondition(operand(VAR_TYPE_CONST, Value(5.0)), bed.scope);
  EXPECT_TRUE(five->getValue() == Value(0));
  const Compiler::Result zero = bed.compiler.invertCondition(operand(VAR_TYPE_CVAR, Value(0.0)), bed.scope);
  EXPECT_EQ(zero->values[0].varType, VAR_TYPE_CVAR);
  EXPECT_TRUE(zero->getValue() == Value(1));
  // The var has to be brought to 0 or 1 before "xnori" flips its lowest bit. Applied to a raw 7
  // the flip would give 6, which still counts as true.
  const Compiler::Result var = bed.compiler.invertCondition(operand(VAR_TYPE_VAR, Value(), 7), bed.scope);
  EXPECT_EQ(listing(var),
            (Strings{"addi R1, R0, 0", "brz R7, bool0", "addi R1, R0, 1", "bool0:", "xnori R2, R1, -2"}));
  // The bool kind lets the string pass toBool unchanged and so reach the type check of the
  // inversion itself; a plain string would have become a const there. The refused operand is
  // handed back as the same object.
  const Compiler::Result text = operand(VAR_TYPE_STRING, Value("a"), -1, VALUE_KIND_BOOL);
  EXPECT_EQ(bed.compiler.invertCondition(text, bed.scope), text);
  EXPECT_EQ(messageTexts(bed.compiler),
            (Strings{"error 0: can't logically invert a variable of type string"}));
}
