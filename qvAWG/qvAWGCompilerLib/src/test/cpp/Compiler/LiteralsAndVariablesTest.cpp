/*
 * Pins down what literals, declarations and variable references evaluate to, and when they are
 * refused. Literals and some references are passed straight to evalValue or evalVariable, while
 * the other tests run whole sources through the bed. A declaration has to come before a reference,
 * and a reference that reads needs an earlier value unless its scope is locked. Refusals show up
 * as a result without values plus a message with the line.
 */
#include "CompilerTestSupport.hpp"

#include <gtest/gtest.h>

using namespace vextro;
using vextro::testing::CompilerTestBed;
using vextro::testing::listing;
using vextro::testing::messageTexts;

using Strings = std::vector<std::string>;

TEST(Literals, TextsAndNumbers) {
  struct Case {
    const char* source;
    int type;
    Value value;
    const char* name;
  };
  // The text of a number keeps five significant digits while the value stays exact: 3.14159 is
  // named 3.1416, and 1234567 is named 1.2346e+06.
  const Case cases[] = {
      {"x = 'abc';", VAR_TYPE_STRING, Value("abc"), "abc"},
      {"x = \"abc\";", VAR_TYPE_STRING, Value("abc"), "abc"},
      {"x = \"\";", VAR_TYPE_STRING, Value(""), ""},
      {"x = 2.5;", VAR_TYPE_CONST, Value(2.5), "2.5"},
      {"x = 3.14159;", VAR_TYPE_CONST, Value(3.14159), "3.1416"},
      {"x = 100000;", VAR_TYPE_CONST, Value(100000.0), "1e+05"},
      {"x = 1234567;", VAR_TYPE_CONST, Value(1234567.0), "1.2346e+06"},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    // A source of one statement parses to that statement, so child 1 is the right side of the
    // assignment. x is never evaluated and needs no declaration.
    const Compiler::Result literal = bed.compiler.evalValue(bed.compiler.parse(c.source)->children.at(1));
    ASSERT_EQ(literal->values.size(), 1u) << c.source;
    EXPECT_EQ(literal->values[0].varType, c.type) << c.source;
    // -1 stands for no register, as literals exist at compile time alone.
    EXPECT_EQ(literal->values[0].reg, -1) << c.source;
    EXPECT_TRUE(literal->values[0].value == c.value) << c.source;
    EXPECT_EQ(literal->text, c.name) << c.source;
    EXPECT_TRUE(literal->asmList.empty()) << c.source;
  }
  // Unlike quotes stay.
  CompilerTestBed bed;
  const Compiler::Result mixed = bed.compiler.evalValue(Expression::Ptr_t(makeString("\"abc'")));
  EXPECT_TRUE(mixed->getValue() == Value("\"abc'"));
}

TEST(Variables, DeclarationsDefineAndReferencesRead) {
  CompilerTestBed bed;
  const Compiler::Result declared = bed.runLast("var x;");
  ASSERT_EQ(declared->values.size(), 1u);
  EXPECT_EQ(declared->values[0].varType, VAR_TYPE_VAR);
  EXPECT_EQ(declared->values[0].reg, 1);
  EXPECT_EQ(declared->text, "x");

  // A var takes its register at its declaration; references find the same.
  const Compiler::Result read = bed.runLast("x = 1; x;");
  // The assignment in the same source has to come first: a bare read of x without a value would
  // return no values.
  ASSERT_EQ(read->values.size(), 1u);
  EXPECT_EQ(read->values[0].reg, 1);

  const Compiler::Result wave = bed.runLast("wave w;");
  ASSERT_EQ(wave->values.size(), 1u);
  EXPECT_EQ(wave->values[0].varType, VAR_TYPE_WAVE);
  // A wave's value is the name of a table, and the declaration alone must already have put that
  // table in the wavetable.
  const std::string table = wave->values[0].value.toString();
  EXPECT_TRUE(bed.wavetable->exists(table)) << table;
  // rfind with position 0 matches at the front only, so this tests the prefix and leaves the rest
  // of the name open.
  EXPECT_EQ(table.rfind("__w_1_", 0), 0u) << table;

  const Compiler::Result cvar = bed.runLast("cvar c; c = 4; c;");
  ASSERT_EQ(cvar->values.size(), 1u);
  EXPECT_EQ(cvar->values[0].varType, VAR_TYPE_CVAR);
  EXPECT_DOUBLE_EQ(cvar->values[0].value.toDouble(), 4);
  // The streamed text is evaluated on failure alone, so front() is not called on an empty list.
  EXPECT_TRUE(bed.compiler.messages.empty()) << messageTexts(bed.compiler).front();
}

TEST(Variables, RefusedDeclarationsAndReferencesLeaveNoValue) {
  struct Case {
    const char* source;
    const char* message;
  };
  // Every case ends in the refused statement, whose result runLast returns. The last one shows
  // that AWG_RATE_1800MHZ is defined before any source has run.
  const Case cases[] = {
      {"var x;\nx;", "error 2: tried to access uninitialized variable 'x'"},
      {"const c;\nc;", "error 2: tried to access uninitialized variable 'c'"},
      {"string s;\ns;", "error 2: tried to access uninitialized variable 's'"},
      {"y;", "error 1: tried to access unknown variable 'y'"},
      {"var a;\nvar a;", "error 2: tried to define 'a' but it is already defined"},
      {"string AWG_RATE_1800MHZ;", "error 1: tried to define 'AWG_RATE_1800MHZ' but it is already defined"},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const Compiler::Result last = bed.runLast(c.source);
    EXPECT_TRUE(last->values.empty()) << c.source;
    EXPECT_EQ(messageTexts(bed.compiler), (Strings{c.message})) << c.source;
    EXPECT_TRUE(bed.compiler.errorOccurred) << c.source;
  }
}

TEST(Variables, WritesAndLockedScopesNeedNoEarlierValue) {
  CompilerTestBed bed;
  // A written-only reference names a var that has no value yet.
  const Expression::Ptr_t tree = bed.compiler.parse("var x;\nx = 1;");
  // The declaration alone is evaluated. The assignment stays a parsed tree, so x is known but has
  // no value for the rest of the test.
  bed.compiler.evaluate(tree->children[0], bed.scope);
  const Expression::Ptr_t target = tree->children[1]->children[0];
  ASSERT_EQ(target->direction, DIRECTION_IN);
  EXPECT_EQ(bed.compiler.evalVariable(target, bed.scope)->values.size(), 1u);

  // Code of a locked scope never runs: its reads are not checked.
  const auto trial = bed.scope->createChildScope("trial");
  const auto inner = trial->createChildScope("body");
  // The lock is on the outer scope while the read happens in the inner one, so the check has to
  // take enclosing scopes into account.
  trial->locked = true;
  Expression::Ptr_t read(makeVariable("x"));
  read->line = 5;
  EXPECT_EQ(bed.compiler.evalVariable(read, inner)->values.size(), 1u);
  EXPECT_TRUE(bed.compiler.messages.empty());
  trial->locked = false;
  // Same node and same scope as before: lifting the lock is all it takes for the read to be
  // refused.
  EXPECT_TRUE(bed.compiler.evalVariable(read, inner)->values.empty());
  EXPECT_EQ(messageTexts(bed.compiler), (Strings{"error 5: tried to access uninitialized variable 'x'"}));
}

TEST(Variables, TypelessDeclarationIsRefusedAtItsLine) {
  CompilerTestBed bed;
  // The node is built by hand to get a declaration whose type is void. The result keeps the name
  // as its text although it has no value.
  Expression::Ptr_t declaration(makeVariable("v"));
  declaration->varType = VAR_TYPE_VOID;
  declaration->line = 6;
  const Compiler::Result result = bed.compiler.evalVariable(declaration, bed.scope);
  EXPECT_TRUE(result->values.empty());
  EXPECT_EQ(result->text, "v");
  EXPECT_TRUE(listing(result).empty());
  EXPECT_EQ(messageTexts(bed.compiler), (Strings{"error 6: can't assign the type-less variable 'v'"}));
}
