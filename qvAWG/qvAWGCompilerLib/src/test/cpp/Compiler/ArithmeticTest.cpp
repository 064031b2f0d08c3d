/*
 * Checks how the compiler evaluates arithmetic: operands known at compile time are folded,
 * run-time variables become assembler entries, and waves become new waveforms. Tests compile a
 * snippet in a CompilerTestBed, whose runLast() gives the result of the last statement, and
 * compare its values, registers and entries, or the messages left behind. A test bed keeps its
 * scope, registers and messages between runs, so the tables of cases create a fresh one per case.
 * Some tests call the compiler's methods directly with operands built by hand.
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

namespace {

/// The samples of the waveform a wave result names.
HugePageVector<double> samplesOf(const CompilerTestBed& bed, const Compiler::Result& wave) {
  const auto waveform = bed.wavetable->getWaveform(wave->getValue().toString());
  // A result without a waveform yields no samples, so the caller's size check fails instead of a
  // null pointer being followed.
  return waveform ? waveform->samples : HugePageVector<double>{};
}

/// A wave variable holding these samples, as a waveform function made them.
void bindSamples(CompilerTestBed& bed, const std::string& name, const std::vector<double>& samples) {
  // The waveform returned is the one registered under the name, so replacing its samples here
  // changes what the compiled expression reads.
  const auto waveform = bed.bindWave(name, samples.size());
  waveform->samples.assign(samples.begin(), samples.end());
  waveform->generatorName = "vect";
}

} // namespace

// x is R1 and y R2.
TEST(Arithmetic, VarsAddAndSubtractIntoAFreshRegister) {
  struct Case {
    const char* expression;
    Strings entries;
    int32_t reg;
  };
  // The registers of x and y stay untouched: x + y copies R1 to R3 with addi and adds R2 there.
  // With the constant first, 1 - x has to load 1 from R0 before subtracting. The nested case takes
  // R3 and R4 for the two brackets and R5 for the difference.
  const Case cases[] = {
      {"x + 1", {"addi R3, R1, 1"}, 3},
      {"1 + x", {"addi R3, R1, 1"}, 3},
      {"x + y", {"addi R3, R1, 0", "addr R3, R2"}, 3},
      {"x - 4", {"addi R3, R1, -4"}, 3},
      {"1 - x", {"addi R3, R0, 1", "subr R3, R1"}, 3},
      {"x - y", {"addi R3, R1, 0", "subr R3, R2"}, 3},
      {"(x + 1) - (y + 2)", {"addi R3, R1, 1", "addi R4, R2, 2", "addi R5, R3, 0", "subr R5, R4"}, 5},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    // The result covers the last statement, so the entries that set x and y don't show up in its
    // listing.
    const Compiler::Result sum = bed.runLast(std::string("var x = 1; var y = 2;\n") + c.expression + ";");
    EXPECT_EQ(listing(sum), c.entries) << c.expression;
    ASSERT_EQ(sum->values.size(), 1u) << c.expression;
    EXPECT_EQ(sum->values[0].varType, VAR_TYPE_VAR);
    EXPECT_EQ(sum->values[0].reg, c.reg) << c.expression;
  }
}

TEST(Arithmetic, ConstantsAndStringsFold) {
  struct Case {
    const char* expression;
    int type;
    Value value;
  };
  // One cvar operand makes the result a cvar: with c = 5, c + 1 is 6 and 1 - c is -4. Two
  // constants stay a constant.
  const Case cases[] = {
      {"2 + 3", VAR_TYPE_CONST, Value(5.0)},
      {"2 - 3.5", VAR_TYPE_CONST, Value(-1.5)},
      {"c + 1", VAR_TYPE_CVAR, Value(6.0)},
      {"1 - c", VAR_TYPE_CVAR, Value(-4.0)},
      {"\"ab\" + \"c\"", VAR_TYPE_STRING, Value("abc")},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const Compiler::Result folded = bed.runLast(std::string("cvar c = 5;\n") + c.expression + ";");
    ASSERT_EQ(folded->values.size(), 1u) << c.expression;
    EXPECT_EQ(folded->values[0].varType, c.type) << c.expression;
    EXPECT_TRUE(folded->values[0].value == c.value) << c.expression;
    EXPECT_TRUE(folded->asmList.empty()) << c.expression;
  }
}

TEST(Arithmetic, OperandsThatCannotBeAddedOrSubtracted) {
  struct Case {
    const char* expression;
    const char* message;
  };
  const Case cases[] = {
      {"\"a\" - \"b\"", "can't subtract variables of type string and string"},
      {"x - \"b\"", "can't subtract variables of type var and string"},
      {"\"a\" + 1", "can't add variables of type string and const"},
      {"w + x", "can't add variables of type wave and var"},
      {"x + 5e9", "undefined value, out of range"},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    bed.bindWave("w", 8);
    const Compiler::Result refused = bed.runLast(std::string("var x = 1;\n") + c.expression + ";");
    EXPECT_EQ(messageTexts(bed.compiler), (Strings{std::string("error 2: ") + c.message})) << c.expression;
  }
}

TEST(Arithmetic, IncrementsAndDecrements) {
  CompilerTestBed bed;
  // After: a copy of the old value, then the variable's own register moves.
  const Compiler::Result after = bed.runLast("var x = 1;\nx++;");
  EXPECT_EQ(listing(after), (Strings{"addi R2, R1, 0", "addi R1, R1, 1"}));
  EXPECT_EQ(after->values[0].reg, 2);
  // x is still declared in this test bed and lives in R1. The prefix form changes it in place and
  // returns R1 itself, without a copy.
  const Compiler::Result before = bed.runLast("--x;");
  EXPECT_EQ(listing(before), (Strings{"addi R1, R1, -1"}));
  EXPECT_EQ(before->values[0].reg, 1);

  // The postfix form returns the old value 3 while the scope already holds 4. From there ++c
  // returns 5, and c-- returns 5 and leaves 4.
  const Compiler::Result old = bed.runLast("cvar c = 3;\nc++;");
  EXPECT_EQ(old->values[0].varType, VAR_TYPE_CVAR);
  EXPECT_TRUE(old->values[0].value == Value(3.0));
  EXPECT_TRUE(bed.scope->getCvar("c", true).value == Value(4.0));
  const Compiler::Result changed = bed.runLast("++c;");
  EXPECT_TRUE(changed->values[0].value == Value(5.0));
  EXPECT_TRUE(bed.runLast("c--;")->values[0].value == Value(5.0));
  EXPECT_TRUE(bed.scope->getCvar("c", true).value == Value(4.0));
  EXPECT_TRUE(changed->asmList.empty());
  EXPECT_TRUE(bed.compiler.messages.empty());

  struct Case {
    const char* expression;
    const char* message;
  };
  const Case refusals[] = {
      {"k++", "can't increment const value k"},
      {"--k", "can't decrement const value k"},
      {"s++", "can't increment string value s"},
      {"w--", "can't decrement wave value w"},
  };
  for (const Case& c : refusals) {
    CompilerTestBed refusing;
    refusing.bindWave("w", 8);
    refusing.runLast(std::string("const k = 1; string s = \"a\";\n") + c.expression + ";");
    EXPECT_EQ(messageTexts(refusing.compiler), (Strings{std::string("error 2: ") + c.message}))
        << c.expression;
  }

  // A cvar of an outer scope stays as it is inside a run-time branch.
  CompilerTestBed branching;
  branching.scope->addCvar("c", VALUE_KIND_NONE, 3.0);
  const auto branch = branching.scope->createChildScope("if");
  // Whether a run-time branch executes isn't known while compiling, so the value of c after it
  // could not be folded if the branch changed it.
  branch->setScopeKind(SCOPE_KIND_BRANCH);
  const Compiler::Result cvar = operand(VAR_TYPE_CVAR, Value(3.0));
  cvar->text = "c";
  const Compiler::Result kept = branching.compiler.increment(cvar, std::make_shared<EvalResults>(), branch);
  EXPECT_EQ(messageTexts(branching.compiler), (Strings{"error 0: can't increment cvar value c"}));
  EXPECT_TRUE(kept->getValue() == Value(3.0));
  EXPECT_TRUE(branching.scope->getCvar("c", true).value == Value(3.0));
}

TEST(Arithmetic, VarTimesANaturalNumberByShiftsAndAdds) {
  struct Case {
    const char* factor;
    Strings entries;
    int32_t reg;
  };
  // The factor is worked off from its lowest bit: ssl doubles the copy of x in R2, and R3 collects
  // the sum. For 6, binary 110, R3 starts at 0 and gets 2x and 4x. For 5, binary 101, R3 starts as
  // x and gets 4x. Factors 1 and 2 need no sum, so their result stays in R2.
  const Case cases[] = {
      {"1", {"addi R2, R1, 0"}, 2},
      {"2", {"addi R2, R1, 0", "ssl R2, R2"}, 2},
      {"6",
       {"addi R3, R0, 0", "addi R2, R1, 0", "ssl R2, R2", "addr R3, R2", "ssl R2, R2", "addr R3, R2",
        "ssl R2, R2"},
       3},
      {"5", {"addi R3, R1, 0", "addi R2, R1, 0", "ssl R2, R2", "ssl R2, R2", "addr R3, R2", "ssl R2, R2"}, 3},
      // No logarithm of 0: the accumulator stays 0.
      {"0", {"addi R3, R0, 0", "addi R2, R1, 0", "ssl R2, R2"}, 3},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const Compiler::Result product = bed.runLast(std::string("var x = 1;\nx * ") + c.factor + ";");
    EXPECT_EQ(listing(product), c.entries) << c.factor;
    ASSERT_EQ(product->values.size(), 1u);
    EXPECT_EQ(product->values[0].reg, c.reg) << c.factor;
    // The var goes first wherever it stands.
    CompilerTestBed swapped;
    EXPECT_EQ(listing(swapped.runLast(std::string("var x = 1;\n") + c.factor + " * x;")), c.entries);
  }

  // Factors from 2^31 on multiply as unsigned 32-bit numbers.
  CompilerTestBed bed;
  const Compiler::Result large = bed.runLast("var x = 1;\nx * 0xFFFFFFFF;");
  // The entries don't set x, so R1 is preset to 7. 7 * (2^32 - 1) modulo 2^32 is 2^32 - 7, which
  // reads as -7 when signed.
  EXPECT_EQ(static_cast<int32_t>(runAsm(large->asmList, {{1, 7u}}).at(large->values[0].reg)), -7);
  EXPECT_TRUE(bed.compiler.messages.empty());

  struct Refusal {
    const char* factor;
    const char* message;
  };
  // 4294967296.0 is 2^32, one more than the largest factor accepted above, hence the range error
  // and not the one about natural numbers.
  const Refusal refusals[] = {
      {"2.5", "a var variable can just be multiplied with a natural number"},
      {"-2", "a var variable can just be multiplied with a natural number"},
      {"(0 % 0)", "a var variable can just be multiplied with a natural number"},
      {"4294967296.0", "undefined value, out of range"},
  };
  for (const Refusal& r : refusals) {
    CompilerTestBed refusing;
    const Compiler::Result refused = refusing.runLast(std::string("var x = 1;\nx * ") + r.factor + ";");
    EXPECT_TRUE(refused->values.empty()) << r.factor;
    EXPECT_EQ(messageTexts(refusing.compiler), (Strings{std::string("error 2: ") + r.message})) << r.factor;
  }
}

TEST(Arithmetic, WavesBecomeNewWaveforms) {
  const std::vector<double> w = {0, 0.1, -0.2, 0.3, 0.4, -0.5, 0.6, 0.7};
  const std::vector<double> v = {0.5, 0.5, 0.5, 0.5, -0.25, -0.25, -0.25, -0.25};
  struct Case {
    const char* expression;
    std::function<double(double w, double v)> sample;
  };
  // The lambdas compute the expected sample from the operands' samples at the same index; for 0.5
  // - w at index 2 that is 0.5 - (-0.2) = 0.7.
  const Case cases[] = {
      {"w + 0.25", [](double a, double) { return a + 0.25; }},
      {"0.25 + w", [](double a, double) { return 0.25 + a; }},
      {"w - 0.25", [](double a, double) { return a - 0.25; }},
      {"0.5 - w", [](double a, double) { return 0.5 - a; }},
      {"w + v", [](double a, double b) { return a + b; }},
      {"w - v", [](double a, double b) { return a - b; }},
      {"w * 0.5", [](double a, double) { return a * 0.5; }},
      {"0.5 * w", [](double a, double) { return 0.5 * a; }},
      {"w * v", [](double a, double b) { return a * b; }},
      {"w / 4", [](double a, double) { return a / 4; }},
      {"-w", [](double a, double) { return -a; }},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    bindSamples(bed, "w", w);
    bindSamples(bed, "v", v);
    const Compiler::Result wave = bed.runLast(std::string(c.expression) + ";");
    ASSERT_EQ(wave->values.size(), 1u) << c.expression;
    EXPECT_EQ(wave->values[0].varType, VAR_TYPE_WAVE) << c.expression;
    const HugePageVector<double> samples = samplesOf(bed, wave);
    // This has to stop the test on a mismatch, because the loop below would read past the end of a
    // shorter result.
    ASSERT_EQ(samples.size(), w.size()) << c.expression;
    for (size_t i = 0; i < w.size(); ++i) {
      EXPECT_DOUBLE_EQ(samples[i], c.sample(w[i], v[i])) << c.expression << " at " << i;
    }
    EXPECT_TRUE(wave->asmList.empty());
    // The streamed text is evaluated when the check fails, so front() isn't called on an empty
    // list.
    EXPECT_TRUE(bed.compiler.messages.empty()) << c.expression << ": " << messageTexts(bed.compiler).front();
  }
}

// A parameter of a function body compiled without a call has no waveform.
TEST(Arithmetic, WaveParameterPlaceholdersPassThrough) {
  CompilerTestBed bed;
  const Compiler::Result parameter = operand(VAR_TYPE_WAVE, Value("w"), -1, VALUE_KIND_ARG);
  const Compiler::Result half = operand(VAR_TYPE_CONST, Value(0.5));
  const Compiler::Result operations[] = {
      bed.compiler.add(parameter, half, bed.scope),
      bed.compiler.add(half, parameter, bed.scope),
      bed.compiler.subtract(parameter, half, bed.scope),
      bed.compiler.subtract(half, parameter, bed.scope),
      bed.compiler.evalMultiply(parameter, half, bed.scope),
      bed.compiler.scaleWaveBy(-1, parameter),
  };
  for (const Compiler::Result& operation : operations) {
    // This compares pointers: the parameter comes back as the same object, whichever side it
    // stands on.
    EXPECT_EQ(operation, parameter);
  }
  // A var parameter passes through too, although it has a register: times 3 makes no shifts or
  // adds.
  const Compiler::Result var = operand(VAR_TYPE_VAR, Value(), 1, VALUE_KIND_ARG);
  EXPECT_EQ(bed.compiler.multiplyVarByConst(var, operand(VAR_TYPE_CONST, Value(3.0))), var);
  EXPECT_TRUE(bed.compiler.messages.empty());
}

TEST(Arithmetic, RefusedWaveformArgumentsBecomeErrors) {
  CompilerTestBed bed;
  bindSamples(bed, "w", {0.5, 0.25});
  const Compiler::Result wave = bed.runLast("w;");
  EXPECT_TRUE(bed.compiler.rectWave(-1, 0.5)->values.empty());
  EXPECT_TRUE(bed.compiler.waveOperation("nosuch", wave, wave)->values.empty());
  // An operand that failed before makes no call.
  EXPECT_TRUE(bed.compiler.waveOperation("add", wave, std::make_shared<EvalResults>())->values.empty());
  // The negative length and the unknown operation name give one error apiece; the third call adds
  // none.
  ASSERT_EQ(bed.compiler.messages.size(), 2u);
  for (const CompilerMessage& message : bed.compiler.messages) {
    EXPECT_EQ(message.type, CompilerMessage::ERROR);
    EXPECT_EQ(message.line, 1);
  }
}
