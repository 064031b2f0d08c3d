/*
 * Checks shifts in the three ways they are compiled: folded when both operands are known, unrolled
 * into one-bit steps when only the amount is known, and run as a loop when the amount is a var.
 * All three share the same rules: a negative amount shifts the other way, and only the amount
 * modulo 32 counts. Expected entry lists fix the generated code, and the interpreter then runs the
 * loops and compares them with the folded results.
 */
#include "AsmInterpreter.hpp"
#include "CompilerTestSupport.hpp"

#include <gtest/gtest.h>

using namespace vextro;
using vextro::testing::CompilerTestBed;
using vextro::testing::listing;
using vextro::testing::messageTexts;
using vextro::testing::operand;
using vextro::testing::runAsm;

using Strings = std::vector<std::string>;

// Operands are cut to whole 32-bit numbers first: 7.9 >> 1.5 is 7 >> 1 = 3, and 3e9 wraps to
// -1294967296, half of which is -647483648. An amount of 33 acts as 1, so 1 << 33 is 2, and -16 >>
// -2 is -16 << 2 = -64. Right shifts keep the sign, so -1 >> 31 stays -1.
TEST(Shift, ConstantsFold) {
  struct Case {
    double left;
    double right;
    bool rightShift;
    int32_t value;
  };
  const Case cases[] = {
      {1, 3, false, 8},    {-16, 2, true, -4}, {1, -3, false, 0},         {-16, -2, true, -64},
      {1, 33, false, 2},   {1, 32, false, 1},  {1, 31, false, INT32_MIN}, {3e9, 1, true, -647483648},
      {7.9, 1.5, true, 3}, {-1, 31, true, -1},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const Compiler::Result folded =
        bed.compiler.evalShift(operand(VAR_TYPE_CONST, Value(c.left)),
                               operand(VAR_TYPE_CONST, Value(c.right)), bed.scope, c.rightShift);
    ASSERT_EQ(folded->values.size(), 1u) << c.left << " by " << c.right;
    EXPECT_EQ(folded->values[0].varType, VAR_TYPE_CONST);
    EXPECT_EQ(folded->values[0].value.type(), Value::TYPE_INT);
    EXPECT_EQ(folded->values[0].value.toInt(), c.value) << c.left << " by " << c.right;
    EXPECT_TRUE(folded->asmList.empty());
    EXPECT_TRUE(bed.compiler.messages.empty());
  }
  // A cvar operand makes a cvar; written in a program, the shift folds too.
  CompilerTestBed bed;
  const Compiler::Result folded = bed.runLast("cvar c = 5; c << 2;");
  ASSERT_EQ(folded->values.size(), 1u);
  EXPECT_EQ(folded->values[0].varType, VAR_TYPE_CVAR);
  EXPECT_EQ(folded->values[0].value.toInt(), 20);
  EXPECT_EQ(folded->text, "c << 2");
}

// The value is copied to a new register first, so x in R1 keeps its value; even a shift by 0 makes
// that copy. An amount of 34 leaves 34 - 32 = 2 steps.
TEST(Shift, VarByConstantIsACopyAndOneBitSteps) {
  struct Case {
    const char* expression;
    Strings entries;
  };
  const Case cases[] = {
      {"x << 3", {"addi R2, R1, 0", "ssl R2, R2", "ssl R2, R2", "ssl R2, R2"}},
      {"x >> 0", {"addi R2, R1, 0"}},
      {"x >> 34", {"addi R2, R1, 0", "ssr R2, R2", "ssr R2, R2"}},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const Compiler::Result shifted = bed.runLast(std::string("var x = 1; ") + c.expression + ";");
    EXPECT_EQ(listing(shifted), c.entries) << c.expression;
    ASSERT_EQ(shifted->values.size(), 1u);
    EXPECT_EQ(shifted->values[0].varType, VAR_TYPE_VAR);
    EXPECT_EQ(shifted->values[0].reg, 2);
    EXPECT_EQ(shifted->text, c.expression);
  }
  // A negative amount shifts the other way.
  CompilerTestBed bed;
  // The hand-made operand names R1 without reserving it in the bed, so the result is given R1 as
  // well and the copy goes from R1 to itself.
  const Compiler::Result shifted = bed.compiler.evalShift(
      operand(VAR_TYPE_VAR, Value(), 1), operand(VAR_TYPE_CONST, Value(-2.0)), bed.scope, false);
  EXPECT_EQ(listing(shifted), (Strings{"addi R1, R1, 0", "ssr R1, R1", "ssr R1, R1"}));
}

// The sequencer shifts by one bit at a time, so a var amount runs a loop;
// its counters are tested before the loops, so an amount of 0 or a
// multiple of 32 leaves the value as it is.
TEST(Shift, VarAmountRunsACountingLoop) {
  // For n = 2 the first branch goes to shift0, where R4 counts 2 left shifts. For n = -3 it falls
  // through, R4 becomes 0 - (-3) = 3, and iloop2 shifts right three times. R0 reads as zero, so
  // "brz R0" is an unconditional jump past the other loop. The loops test their counter at the
  // end, so without the "brz R4" before them a count of 0 would still shift once.
  CompilerTestBed bed;
  const Compiler::Result shifted = bed.runLast("var x = 1; var n = 2; x << n;");
  EXPECT_EQ(listing(shifted),
            (Strings{"addi R3, R1, 0", "brgz R2, shift0", "addi R4, R0, 0", "subr R4, R2", "andi R4, R4, 31",
                     "brz R4, end1", "iloop2:", "ssr R3, R3", "addi R4, R4, -1", "brgz R4, iloop2",
                     "brz R0, end1", "shift0:", "andi R4, R2, 31", "brz R4, end1", "loop3:", "ssl R3, R3",
                     "addi R4, R4, -1", "brgz R4, loop3", "end1:"}));
  ASSERT_EQ(shifted->values.size(), 1u);
  EXPECT_EQ(shifted->values[0].reg, 3);

  // A constant is loaded first; the amount's own code comes before the loop.
  CompilerTestBed constantBed;
  const Compiler::Result fromConstant = constantBed.runLast("var n = 2; 5 >> (n << 1);");
  const Strings entries = listing(fromConstant);
  ASSERT_GE(entries.size(), 5u);
  EXPECT_EQ(Strings(entries.begin(), entries.begin() + 5),
            (Strings{"addi R2, R1, 0", "ssl R2, R2", "addi R4, R0, 5", "addi R3, R4, 0", "brgz R2, shift0"}));
  // Entry 10 lies in the loop for negative amounts. The operator here is >>, so that loop shifts
  // left.
  EXPECT_EQ(entries[10], "ssl R3, R3");
}

// Run, the loops shift as the folded shift does, multiples of 32 included.
TEST(Shift, VarAmountsShiftAsConstantsFold) {
  // The code is compiled once per direction and then run for each pair, with x placed in R1 and n
  // in R2; the result is read from R3. The range of n passes 0, 32 and 64 on both sides. The value
  // 0x40000001 has a bit that moves into the sign position after one left shift.
  for (const bool rightShift : {false, true}) {
    CompilerTestBed bed;
    const Compiler::Result shifted =
        bed.runLast(std::string("var x = 1; var n = 2; x ") + (rightShift ? ">>" : "<<") + " n;");
    for (const int32_t x : {1, -5, 0x40000001}) {
      for (int32_t n = -70; n <= 70; ++n) {
        const Compiler::Result folded =
            bed.compiler.evalShift(operand(VAR_TYPE_CONST, Value(double(x))),
                                   operand(VAR_TYPE_CONST, Value(double(n))), bed.scope, rightShift);
        const auto registers =
            runAsm(shifted->asmList, {{1, static_cast<uint32_t>(x)}, {2, static_cast<uint32_t>(n)}});
        EXPECT_EQ(static_cast<int32_t>(registers.at(3)), folded->getValue().toInt())
            << x << (rightShift ? " >> " : " << ") << n;
      }
    }
  }
}

// Either operand may be the one refused, and the message names the left type first. A var operand
// on either side leaves one value in the result despite the error; without one the result is
// empty. 5e9 does not fit in 32 bits, unlike the 3e9 that folds above.
TEST(Shift, OperandsThatCannotBeShifted) {
  struct Case {
    const char* expression;
    const char* message;
    size_t values;
  };
  const Case cases[] = {
      {"s << 2", "error 1: can't shift a string variable depending on a const", 0},
      {"2 << s", "error 1: can't shift a const variable depending on a string", 0},
      {"x << s", "error 1: can't shift a var variable depending on a string", 1},
      {"s << x", "error 1: can't shift a string variable depending on a var", 1},
      {"5e9 << 1", "error 1: undefined value, out of range", 0},
      {"x << 5e9", "error 1: undefined value, out of range", 1},
  };
  for (const Case& c : cases) {
    // Each case needs its own bed, as messages accumulate and exactly one is expected.
    CompilerTestBed bed;
    const Compiler::Result shifted =
        bed.runLast(std::string("var x = 1; string s = \"a\"; ") + c.expression + ";");
    EXPECT_EQ(messageTexts(bed.compiler), (Strings{c.message})) << c.expression;
    EXPECT_EQ(shifted->values.size(), c.values) << c.expression;
  }
}
