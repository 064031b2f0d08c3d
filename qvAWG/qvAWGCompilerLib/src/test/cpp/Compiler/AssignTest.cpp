/*
 * Runs short assignment programs through a compiler test bed and checks what is emitted, what is
 * stored in the scope and which messages appear. Assigning to a var emits a register move and a
 * node, while const, cvar, string and wave assignments are settled during compilation and leave
 * only a value in the scope. Wave variables hold the name of a waveform in the wavetable, so
 * element writes are checked through the waveform the name leads to. Runs on one bed share its
 * scope, which is why table cases build a fresh bed and some tests continue with names declared
 * earlier.
 */
#include "CompilerTestSupport.hpp"

#include <gtest/gtest.h>

using namespace vextro;
using vextro::testing::CompilerTestBed;
using vextro::testing::listing;
using vextro::testing::messageTexts;

using Strings = std::vector<std::string>;

TEST(Assign, VarsGetTheRegisterMoveAndASetVarNode) {
  struct Case {
    const char* source;
    Strings entries;
  };
  // x is declared first and so owns R1, and y gets R2, while the cvar c takes no register. R0
  // reads as zero, so "addi R1, R0, 5" is a plain load. In the last case the shift works on a copy
  // in R3, which leaves y in R2 unchanged, and the result is then moved into R1.
  const Case cases[] = {
      {"var x; x = 5;", {"addi R1, R0, 5", "[setvar]"}},
      {"var x; cvar c = 7; x = c;", {"addi R1, R0, 7", "[setvar]"}},
      {"var x; var y = 2; x = y;", {"addi R1, R2, 0", "[setvar]"}},
      {"var x; var y = 2; x = y << 1;", {"addi R3, R2, 0", "ssl R3, R3", "addi R1, R3, 0", "[setvar]"}},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    // Holds the result of the last statement alone, so the code that loads y is absent from the
    // listing.
    const Compiler::Result assigned = bed.runLast(c.source);
    EXPECT_EQ(listing(assigned), c.entries) << c.source;
    // A var assignment hands back no value; what it did is described by the node instead.
    EXPECT_TRUE(assigned->values.empty()) << c.source;
    ASSERT_TRUE(assigned->node) << c.source;
    // The node belongs to the closing [setvar] entry, after the move that fills the register, and
    // its valueRegister is x's R1.
    EXPECT_EQ(assigned->node, assigned->asmList.back().node);
    EXPECT_EQ(assigned->node->valueRegister, 1);
    EXPECT_TRUE(bed.scope->isInitialized("x"));
    EXPECT_TRUE(bed.compiler.messages.empty()) << c.source;
  }
}

TEST(Assign, CompileTimeVariablesStoreTheValue) {
  CompilerTestBed bed;
  const Compiler::Result constant = bed.runLast("const c = 2.5;");
  ASSERT_EQ(constant->values.size(), 1u);
  EXPECT_EQ(constant->values[0].varType, VAR_TYPE_CONST);
  EXPECT_TRUE(constant->values[0].value == Value(2.5));
  EXPECT_EQ(bed.scope->getVarType("c"), VAR_TYPE_CONST);
  EXPECT_TRUE(bed.scope->getConst("c", true).value == Value(2.5));
  EXPECT_TRUE(constant->asmList.empty());
  EXPECT_EQ(constant->text, "c = 2.5");

  // Two statements: the declaration stores 1, and the assignment then replaces it with 4, since a
  // cvar may change while compiling, unlike a const.
  const Compiler::Result cvar = bed.runLast("cvar k = 1; k = 4;");
  ASSERT_EQ(cvar->values.size(), 1u);
  EXPECT_EQ(cvar->values[0].varType, VAR_TYPE_CVAR);
  EXPECT_DOUBLE_EQ(bed.scope->getCvar("k", true).value.toDouble(), 4);

  const Compiler::Result text = bed.runLast("string s; s = \"abc\";");
  ASSERT_EQ(text->values.size(), 1u);
  EXPECT_EQ(text->values[0].varType, VAR_TYPE_STRING);
  EXPECT_EQ(bed.scope->getString("s", true).value.toString(), "abc");
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(bed.compiler.messages.empty()) << messageTexts(bed.compiler).front();
}

TEST(Assign, RefusedAssignments) {
  struct Case {
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      {"const c = 1;\nc = 3;", "error 2: tried to modify const value"},
      {"string s;\ns = 3;", "error 2: can't assign a const to a string variable"},
      {"var x;\nx = \"a\";", "error 2: can't assign a string to a var variable"},
      {"const c = 1;\nc = \"a\";", "error 2: can't assign a string to a const variable"},
      {"wave w;\nw = 1;", "error 2: can't assign a const to a wave variable"},
      {"wave w;\nw = \"nosuch\";", "error 2: no waveform with the name 'nosuch' found"},
      {"wave w;\nvar x = w;", "error 2: can't assign a wave to a var variable"},
      {"var x;\nx = 5e9;", "error 2: undefined value, out of range"},
      {"nosuch = 1;", "error 1: tried to access unknown variable 'nosuch'"},
      {"a[1] = a;", "error 1: can't assign a wave to a const variable"},
      {"a[1] = 's';", "error 1: can't assign a string to a const variable"},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    bed.bindWave("a", 4);
    bed.run(c.source);
    EXPECT_EQ(messageTexts(bed.compiler), (Strings{c.message})) << c.source;
  }
  // A refused setter leaves the assigned value as the result.
  CompilerTestBed bed;
  const Compiler::Result refused = bed.runLast("const c = 1; c = 3;");
  ASSERT_EQ(refused->values.size(), 1u);
  EXPECT_TRUE(refused->values[0].value == Value(3.0));
  // The result carries the refused 3, but the scope still holds the 1 from the declaration.
  EXPECT_TRUE(bed.scope->getConst("c", true).value == Value(1.0));
}

TEST(Assign, WavesBindToTableWaveforms) {
  CompilerTestBed bed;
  const auto a = bed.bindWave("a", 8);
  const Compiler::Result bound = bed.runLast("wave b = a;");
  ASSERT_EQ(bound->values.size(), 1u);
  EXPECT_EQ(bound->values[0].varType, VAR_TYPE_WAVE);
  // The variable stores the waveform's table name, so both a and b lead to one waveform.
  EXPECT_EQ(bed.scope->getWave("b", true).value.toString(), a->name);
  // A string assigned to a wave is looked up as a waveform name, so the table's own name for a
  // binds c to the same waveform.
  bed.run("wave c = \"" + a->name + "\";");
  EXPECT_EQ(bed.scope->getWave("c", true).value.toString(), a->name);
  EXPECT_TRUE(bed.compiler.messages.empty()) << messageTexts(bed.compiler).front();
}

TEST(Assign, ElementWritesChangeTheSampleAtCompileTime) {
  CompilerTestBed bed;
  const auto a = bed.bindWave("a", 32);
  const Compiler::Result written = bed.runLast("a[3] = 0.5;");
  EXPECT_TRUE(written->asmList.empty());
  EXPECT_TRUE(written->values.empty());
  EXPECT_DOUBLE_EQ(a->samples[3], 0.5);
  // Writing a sample clears its marker to 0; the neighbour at index 2 keeps its 1.
  EXPECT_EQ(a->markers[3], 0);
  EXPECT_EQ(a->markers[2], 1);
  EXPECT_TRUE(a->modified);
  // With a as its one user the waveform is changed in place, so the variable keeps its name.
  EXPECT_EQ(bed.scope->getWave("a", true).value.toString(), a->name);
  EXPECT_TRUE(bed.compiler.messages.empty());
}

// A waveform two wave variables name is copied before one of them changes
// an element, so the other keeps its samples.
TEST(Assign, ElementWritesCopyAWaveformOthersShare) {
  CompilerTestBed bed;
  const auto a = bed.bindWave("a", 4);
  // At b[0] the waveform has two users, so b moves to a copy. By the time of a[1] the original
  // belongs to a alone and is written in place, which is why the pointer taken before the run
  // shows the 2.
  bed.run("wave b = a; b[0] = 0.5; a[1] = 2;");
  EXPECT_EQ(a->samples, (std::vector<double>{0, 2, 2, 3}));
  const auto b = bed.wavetable->getWaveform(bed.scope->getWave("b", true).value.toString());
  ASSERT_TRUE(b);
  EXPECT_NE(b, a);
  EXPECT_EQ(b->samples, (std::vector<double>{0.5, 1, 2, 3}));
  EXPECT_EQ(b->markers, (std::vector<uint8_t>{0, 1, 1, 1}));
  // The copy takes over one reference from the original, leaving each waveform with one user.
  EXPECT_EQ(a->refCount, 1u);
  EXPECT_EQ(b->refCount, 1u);
  EXPECT_TRUE(bed.compiler.messages.empty());
}
