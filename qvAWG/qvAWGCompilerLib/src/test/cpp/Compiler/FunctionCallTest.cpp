/*
 * Checks calls of user-defined and built-in functions, from the choice of an overload to the
 * inlined code, the returned value and the messages. A call binds its arguments to fresh
 * parameters, evaluates the body in place and ends with a return label, which return statements
 * jump to. These labels form a stack in the compiler, and together with the inFunctionCall flag it
 * has to be back in its idle state after each call, failed ones included. Most tests compile a
 * short source on a test bed and compare the listing, the program graph's elements or the messages
 * with their line numbers.
 */
#include "CompilerTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vextro;
using vextro::testing::CompilerTestBed;
using vextro::testing::listing;
using vextro::testing::messageTexts;

using Strings = std::vector<std::string>;

namespace {

/// The code texts of the program graph's elements of that type.
Strings elementCodes(const Compiler& compiler, int32_t type) {
  // The codes keep the order of the graph's elements, so tests can compare whole lists.
  Strings codes;
  for (const Element& element : compiler.programGraph.getElements()) {
    if (element.type == type) {
      codes.push_back(element.code);
    }
  }
  return codes;
}

} // namespace

// In the first call x is copied from R3 to a in R6, the return copies R6 to R7, and the assignment
// takes R7 into y's R5. The second call repeats this with R10, R11 and R9, but loads a with the
// constant 5. Each return jumps to its call's own label, even when that label follows directly. A
// shared label or register would let one call disturb another.
TEST(FunctionCall, EachCallInlinesTheBodyWithItsOwnLabelAndRegisters) {
  CompilerTestBed bed;
  const Compiler::Result program = bed.run("var f(var a) {\n"
                                           "  setUserReg(3, a);\n"
                                           "  return a;\n"
                                           "}\n"
                                           "var x = getUserReg(0);\n"
                                           "var y = f(x);\n"
                                           "var z = f(5);");
  EXPECT_TRUE(bed.compiler.messages.empty()) << messageTexts(bed.compiler)[0];
  // At the check of the definition a takes R1 and the store R2; then x is
  // R3, the value read R4, y R5. Each call draws a's register, the return
  // register and the store's.
  const Strings expected = {"ld R4, 0",
                            "addi R3, R4, 0",
                            "[setvar]",
                            "addi R6, R3, 0",
                            "st R6, 3",
                            "addi R8, R0, 11",
                            "st R8, 16",
                            "addi R8, R0, 3",
                            "st R8, 17",
                            "trap",
                            "addi R7, R6, 0",
                            "brz R0, ret0",
                            "ret0:",
                            "addi R5, R7, 0",
                            "[setvar]",
                            "addi R10, R0, 5",
                            "st R10, 3",
                            "addi R12, R0, 11",
                            "st R12, 16",
                            "addi R12, R0, 3",
                            "st R12, 17",
                            "trap",
                            "addi R11, R10, 0",
                            "brz R0, ret1",
                            "ret1:",
                            "addi R9, R11, 0",
                            "[setvar]"};
  EXPECT_EQ(listing(program), expected);
  // Each call has to take its label off again, and the flag must not outlast the last call.
  EXPECT_TRUE(bed.compiler.returnLabels.empty());
  EXPECT_FALSE(bed.compiler.inFunctionCall);
}

// The graph shows a call as it is written, with the arguments' source text. The body is evaluated
// for the call too, but its setUserReg must not appear as an instruction element of its own.
TEST(FunctionCall, OneGraphElementPerCallNoneFromItsBody) {
  CompilerTestBed bed;
  bed.run("void f(var a) { setUserReg(3, a); }\nvar x = getUserReg(0);\nf(x);\nf(5);");
  EXPECT_EQ(elementCodes(bed.compiler, ELEMENT_FUNC), (Strings{"f(x)", "f(5)"}));
  const Strings instructions = elementCodes(bed.compiler, ELEMENT_INST);
  EXPECT_EQ(std::count(instructions.begin(), instructions.end(), "setUserReg(3, a)"), 0);
  EXPECT_TRUE(bed.compiler.messages.empty());
}

// With const, string and wave parameters the body is worked out by the compiler, so the result is
// a value and not a register: 3 << 1 gives the const 6.
TEST(FunctionCall, CompileTimeParametersAndResults) {
  CompilerTestBed bed;
  const Compiler::Result doubled = bed.runLast("const f(const a) { return a << 1; }\nconst y = f(3);\ny;");
  EXPECT_TRUE(bed.compiler.messages.empty());
  ASSERT_EQ(doubled->values.size(), 1u);
  EXPECT_EQ(doubled->values[0].varType, VAR_TYPE_CONST);
  EXPECT_EQ(doubled->values[0].value.toDouble(), 6.0);

  // The same bed serves all three programs, so each one defines names of its own.
  const Compiler::Result text = bed.runLast("string g(string s) { return s; }\nstring t = g(\"abc\");\nt;");
  ASSERT_EQ(text->values.size(), 1u);
  EXPECT_EQ(text->values[0].varType, VAR_TYPE_STRING);
  EXPECT_EQ(text->values[0].value.toString(), "abc");

  const Compiler::Result wave = bed.runLast("wave h() { return zeros(32); }\nwave w = h();\nw;");
  ASSERT_EQ(wave->values.size(), 1u);
  EXPECT_EQ(wave->values[0].varType, VAR_TYPE_WAVE);
  // A wave's value is the name under which the wavetable holds its samples.
  const auto waveform = bed.wavetable->getWaveform(wave->values[0].value.toString());
  ASSERT_TRUE(waveform);
  EXPECT_EQ(waveform->samples, std::vector<double>(32, 0.0));
  EXPECT_TRUE(bed.compiler.messages.empty());
}

TEST(FunctionCall, ParametersOfVarAreLoadedFromTheArgument) {
  // The bed keeps its definitions between runs, so the f(1) run on its own further down still
  // finds this f.
  CompilerTestBed bed;
  const Compiler::Result calls =
      bed.run("void f(var a) { setUserReg(1, a); }\nf(5);\nvar x = getUserReg(2);\nf(x);");
  const Strings entries = listing(calls);
  // A const is loaded from R0; a var is copied.
  ASSERT_GE(entries.size(), 8u);
  // The definition gives no code, so the first call opens the listing. Its check has already used
  // R1 and R2, which is why a starts at R3 here.
  EXPECT_EQ(Strings(entries.begin(), entries.begin() + 2), (Strings{"addi R3, R0, 5", "st R3, 1"}));
  // The first call uses R3 and R4, x takes R5 and the value read R6. The second call's a is
  // therefore R7, copied from x exactly once.
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "addi R7, R5, 0"), 1);
  // A void call has its value, a void, without instructions.
  const Compiler::Result call = bed.runLast("f(1);");
  ASSERT_EQ(call->values.size(), 1u);
  EXPECT_EQ(call->values[0].varType, VAR_TYPE_VOID);
  EXPECT_TRUE(bed.compiler.messages.empty());
}

// A failed lookup gives one message naming the argument types and one more for each overload of
// that name, at the line of the call. Without arguments the name stands bare, as 'f' and not
// 'f()'. A mismatch found later, while binding, names the parameter instead.
TEST(FunctionCall, CallsThatFitNoParameters) {
  struct Case {
    const char* source;
    Strings messages;
  };
  const Case cases[] = {
      {"void f(const a) { wait(a); }\nvoid f(wave w) { waitWave(); }\nf(\"s\");",
       {"error 3: function 'f(string)' not found, possible alternatives are", "error 3: \tf(const)",
        "error 3: \tf(wave)"}},
      {"void f(const a) { wait(a); }\nf();",
       {"error 2: function 'f' not found, possible alternatives are", "error 2: \tf(const)"}},
      // A var fits the lookup of a const parameter but cannot be bound to it.
      {"void f(const a) { wait(a); }\nvar x = getUserReg(0);\nf(x);",
       {"error 3: invalid argument type var in function 'f'; expects argument 'a' to be const"}},
      {"void f(wave w) { waitWave(); }\nf(zeros(32), 1);",
       {"error 2: function 'f(wave, const)' not found, possible alternatives are", "error 2: \tf(wave)"}},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const Compiler::Result call = bed.runLast(c.source);
    EXPECT_EQ(messageTexts(bed.compiler), c.messages) << c.source;
    // A failed call still returns a result, but one without values, so callers can read it without
    // a null check.
    EXPECT_TRUE(call->values.empty()) << c.source;
    EXPECT_TRUE(bed.compiler.returnLabels.empty()) << c.source;
  }
}

// The return label of a call that fails is taken off the stack, so the
// return after it still jumps to the end of its own call.
TEST(FunctionCall, AFailedCallLeavesTheReturnLabelOfTheEnclosingCall) {
  // The call g("s") is met twice, at the check of f's definition and in the body inlined for f(x),
  // yet its messages stand once. The failed call at the definition has used up ret0, so f(x) gets
  // ret1. If g's label stayed on top of the stack, the return would jump to that label and not to
  // ret1.
  CompilerTestBed bed;
  const Compiler::Result call = bed.runLast("void g(const k) { wait(k); }\n"
                                            "var f(var a) {\n"
                                            "  g(\"s\");\n"
                                            "  return a;\n"
                                            "}\n"
                                            "var x = getUserReg(0);\n"
                                            "f(x);");
  EXPECT_EQ(
      messageTexts(bed.compiler),
      (Strings{"error 3: function 'g(string)' not found, possible alternatives are", "error 3: \tg(const)"}));
  const Strings entries = listing(call);
  // Guards the index two from the end below.
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[entries.size() - 2], "brz R0, ret1");
  EXPECT_EQ(entries.back(), "ret1:");
  EXPECT_TRUE(bed.compiler.returnLabels.empty());
}

// The line reported is where the bad value entered the chain of calls. As long as a parameter is
// passed on by its bare name, the blame moves outwards to the call that supplied it. An expression
// such as m << 0, or a local const, ends the chain, and the error stays at that line.
TEST(FunctionCall, RefusedValuesAreReportedAtTheOutermostCallThatNamedThem) {
  struct Case {
    const char* what;
    const char* source;
    Strings messages;
  };
  // log(0.5) is negative, which wait refuses. The shifted case uses log(0.001) instead, which
  // stays negative even when cut to a whole number, while log(0.5) would become 0.
  const Case cases[] = {
      {"passed down by name",
       "void g(const k) { wait(k); }\nvoid h(const m) {\n  g(m);\n}\nconst x = log(0.5);\nh(x);",
       {"error 6: wait expects a positive argument"}},
      {"passed down as an expression",
       "void g(const k) { wait(k); }\nvoid h(const m) {\n  g(m << 0);\n}\nconst x = log(0.001);\nh(x);",
       {"error 3: wait expects a positive argument"}},
      {"passed to the first call as an expression",
       "void g(const k) { wait(k); }\nvoid h(const m) {\n  g(m);\n}\nh(log(0.5));",
       {"error 5: wait expects a positive argument"}},
      {"not a parameter",
       "void g(const k) {\n  const j = log(0.5);\n  wait(j);\n}\ng(1);",
       {"error 3: wait expects a positive argument"}},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    bed.run(c.source);
    EXPECT_EQ(messageTexts(bed.compiler), c.messages) << c.what;
    // The errors arise two calls deep in most cases, so the labels and the flag of each level must
    // be undone.
    EXPECT_TRUE(bed.compiler.returnLabels.empty()) << c.what;
    EXPECT_FALSE(bed.compiler.inFunctionCall) << c.what;
  }
}

TEST(Return, ValuesThatDoNotFitTheFunction) {
  CompilerTestBed bed;
  bed.run("var f() { return; }\n"
          "const g() { return \"s\"; }\n"
          "void h() { return 1; }\n"
          "void k() { return wait(1); }\n"
          "wave n(string s) { return s; }\n"
          "wave w = n(\"missing\");");
  EXPECT_EQ(messageTexts(bed.compiler),
            (Strings{"error 1: expected a return value of type var but no value given",
                     "error 1: function 'f' reaches end without returning a var",
                     "error 2: expected a return value of type const, string given",
                     "error 2: function 'g' reaches end without returning a const",
                     "error 3: expected no return value but value of type const given",
                     "error 4: expected no return value but value of type void given",
                     "error 5: no waveform with the name 'missing' found"}));
}

// Even an empty return gives the jump and the label, and nothing else.
TEST(Return, AReturnJumpsToTheEndOfItsCall) {
  CompilerTestBed bed;
  const Compiler::Result call = bed.runLast("void f() { return; }\nf();");
  EXPECT_EQ(listing(call), (Strings{"brz R0, ret0", "ret0:"}));
  EXPECT_EQ(elementCodes(bed.compiler, ELEMENT_FUNC), Strings{"f()"});
  EXPECT_TRUE(bed.compiler.messages.empty());
}

TEST(BuiltinCall, TextsAndWaveformDescriptions) {
  CompilerTestBed bed;
  const Compiler::Result call = bed.runLast("setUserReg(1, 2);");
  EXPECT_EQ(call->text, "setUserReg(1, 2)");
  // The check that follows would hold for an empty list too, so the list must have entries.
  ASSERT_FALSE(call->asmList.empty());
  // An id of -1 would mean that the call has no graph element; each of its instructions has to
  // carry the call's id.
  EXPECT_NE(call->elementId, -1);
  EXPECT_TRUE(std::all_of(call->asmList.begin(), call->asmList.end(),
                          [&](const Asm& entry) { return entry.elementId == call->elementId; }));
  EXPECT_EQ(elementCodes(bed.compiler, ELEMENT_INST), Strings{"setUserReg(1, 2)"});

  // Eleven arguments are described by their first ten.
  const Compiler::Result eleven = bed.runLast("wave a = vect(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5);\na;");
  EXPECT_EQ(bed.wavetable->getWaveform(eleven->getValue().toString())->functionText,
            "vect(0, 0, 0, 0, 0, 0, 0, 0, 0, 0 ...)");
  // Exactly ten arguments are still written out in full, without the dots.
  const Compiler::Result ten = bed.runLast("wave b = vect(0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5);\nb;");
  EXPECT_EQ(bed.wavetable->getWaveform(ten->getValue().toString())->functionText,
            "vect(0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5)");
  EXPECT_TRUE(bed.compiler.messages.empty());
}

// An error does not end the program: the statements after it are still evaluated, so one run
// collects all three messages. In join a string argument stands for a waveform's name, which is
// why "x" is reported as unknown.
TEST(BuiltinCall, RefusedCallsAreErrorsAtTheirLine) {
  CompilerTestBed bed;
  const Compiler::Result program = bed.run("foo(1);\nwait(\"x\");\nwave c = join(zeros(16), \"x\");");
  EXPECT_EQ(messageTexts(bed.compiler),
            (Strings{"error 1: calling unknown function 'foo'",
                     "error 2: function 'wait' expects a single const, cvar or var "
                     "argument",
                     "error 3: tried to 'join' the unknown waveform 'x'"}));
  EXPECT_TRUE(bed.compiler.errorOccurred);
}

// Three writes go to two different nodes. The second write to oscs/0/freq must not add to the
// list, even though its value differs.
TEST(BuiltinCall, NodeWritesAreRecordedOncePerNode) {
  CompilerTestBed bed(DEVICE_TYPE_VOSKET);
  bed.run("setDouble(\"oscs/0/freq\", 1e6);\n"
          "setInt(\"sigouts/0/on\", 1);\n"
          "setDouble(\"oscs/0/freq\", 2e6);\n"
          "wait(1);");
  EXPECT_TRUE(bed.compiler.messages.empty());
  EXPECT_EQ(bed.compiler.nodeAddresses, (std::vector<int32_t>{0x1400, 2, 0x1B00, 1}));
}
