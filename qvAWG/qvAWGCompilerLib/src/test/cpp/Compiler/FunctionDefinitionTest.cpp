/*
 * Checks what the compiler does with a function definition before or without a call. A definition
 * is checked at once, and its problems are reported at their own lines. An accepted ordinary
 * function is stored in the scope with its body, to be inlined by calls, and adds nothing to the
 * listing. The function main is the exception: its code is placed where it is defined, and no body
 * is kept.
 */
#include "CompilerTestSupport.hpp"

#include "CodeGen/Node.hpp"

#include <gtest/gtest.h>

using namespace vextro;
using vextro::testing::CompilerTestBed;
using vextro::testing::listing;
using vextro::testing::messageTexts;

using Strings = std::vector<std::string>;

// Overloads are told apart by parameter types, so the string and wave forms of f stand beside the
// const form, while cvar collides with it. An empty function draws a warning but is still defined,
// so a second f with a var parameter is refused. Errors about a parameter carry the parameter's
// line, and a missing return carries the line of the closing brace.
TEST(FunctionDefinition, RefusedDefinitionsAndTheirMessages) {
  struct Case {
    const char* source;
    Strings messages;
  };
  const Case cases[] = {
      {"void wait() { waitWave(); }",
       {"error 1: function 'wait' is a predefined function and cannot be overwritten"}},
      // Waveform and math function names are taken as well.
      {"void gauss() { waitWave(); }",
       {"error 1: function 'gauss' is a predefined function and cannot be overwritten"}},
      {"const sin(const x) { return x; }",
       {"error 1: function 'sin' is a predefined function and cannot be overwritten"}},
      {"void f() {}", {"warning 1: function 'void f()' is empty"}},
      {"void f(const a) {}", {"warning 1: function 'void f(const)' is empty"}},
      // var, const and cvar parameters are one type; string and wave are not.
      {"void f(const a) { wait(a); }\nvoid f(string s) { waitWave(); }\nvoid f(wave w) { waitWave(); }\n"
       "void f(cvar b) { waitWave(); }",
       {"error 4: tried to define 'f' but it is already defined"}},
      {"void f(const a) {} void f(var b) {}",
       {"warning 1: function 'void f(const)' is empty",
        "error 1: tried to define 'f' but it is already defined"}},
      {"const f(\n  var a) { return 1; }",
       {"error 2: function 'f' can't have a var argument with a const return value"}},
      {"var g() {\n  wait(1);\n}", {"error 3: function 'g' reaches end without returning a var"}},
      // The body is checked at its definition, called or not.
      {"void f() {\n  wait(\"x\");\n}",
       {"error 2: function 'wait' expects a single const, cvar or var argument"}},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const Compiler::Result defined = bed.run(c.source);
    EXPECT_EQ(messageTexts(bed.compiler), c.messages) << c.source;
    // Refused or accepted, a definition leaves no instructions behind.
    EXPECT_EQ(listing(defined), Strings{}) << c.source;
  }
}

// A refused parameter leaves the function defined under its parameter types
// but without parameters or body: a call that fits the types has too many
// arguments.
TEST(FunctionDefinition, RefusedParametersLeaveTheFunctionWithoutThem) {
  // The const 2 fits the lookup for "(var)", so f is found. The call then fails on the count, 0
  // expected against 1 given, and yields no value.
  CompilerTestBed bed;
  const Compiler::Result call = bed.runLast("const f(var a) { return 1; }\nf(2);");
  EXPECT_EQ(messageTexts(bed.compiler),
            (Strings{"error 1: function 'f' can't have a var argument with a const return value",
                     "error 2: function 'f' expects 0 argument(s), 1 argument(s) given"}));
  EXPECT_TRUE(call->values.empty());
  EXPECT_EQ(bed.scope->findFunction("f", "(var)")->body, nullptr);
  EXPECT_TRUE(bed.compiler.returnLabels.empty());
}

// The listing follows the source order: the store for setTrigger(1), then main's lock and wait,
// then the store for setTrigger(0). Nothing comes from f, and main adds neither a return label nor
// a jump.
TEST(FunctionDefinition, OrdinaryFunctionsGiveNoCodeMainItsCodeInPlace) {
  CompilerTestBed bed;
  const Compiler::Result program = bed.run("wave w = zeros(32);\n"
                                           "void f() { waitWave(); }\n"
                                           "setTrigger(1);\n"
                                           "void main() {\n"
                                           "  lock(w);\n"
                                           "  waitWave();\n"
                                           "}\n"
                                           "setTrigger(0);");
  EXPECT_TRUE(bed.compiler.messages.empty()) << messageTexts(bed.compiler)[0];
  const Strings entries = listing(program);
  const Strings expected = {"addi R1, R0, 1", "st R1, 34",      "[lock]",
                            "wwvf",           "addi R2, R0, 0", "st R2, 34"};
  EXPECT_EQ(entries, expected);
  // The compiler remembers where main begins: its node is that of entry 2, the lock, which is the
  // first entry after the two for setTrigger(1).
  ASSERT_TRUE(bed.compiler.mainNode);
  EXPECT_EQ(bed.compiler.mainNode, program->asmList[2].node);
  EXPECT_TRUE(bed.scope->hasMain());
  EXPECT_NE(bed.scope->findFunction("f", "()")->body, nullptr);
  // main keeps no body to inline.
  EXPECT_EQ(bed.scope->findFunction("main", "()")->body, nullptr);
}
