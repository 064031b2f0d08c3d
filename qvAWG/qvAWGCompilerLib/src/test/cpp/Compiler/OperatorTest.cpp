/*
 * Builds small programs and hand-made expression nodes on a fresh test bed and checks what the
 * compiler gives back for operators, declaration lists and wave element accesses. Most programs go
 * through runLast, whose result covers the last statement; malformed trees are passed straight to
 * the evaluation methods because the parser is not needed for them. Results are compared with the
 * messages, the program graph and the scope of the same bed, and these accumulate over the calls
 * of one test, so later counts include earlier steps.
 */
#include "CompilerTestSupport.hpp"
#include "Compiler/CompilerExceptions.hpp"

#include <gtest/gtest.h>

using namespace vextro;
using vextro::testing::CompilerTestBed;
using vextro::testing::listing;
using vextro::testing::messageTexts;

using Strings = std::vector<std::string>;

// Three statements give two elements, since the plain declaration of x records none. The shift
// inside the assignment is part of the text "x = y << 1" and gets no element of its own.
TEST(Operator, EachOperatorBecomesOneGraphElementOfItsText) {
  CompilerTestBed bed;
  const Compiler::Result assigned = bed.runLast("var x;\nvar y = 2;\nx = y << 1;");
  ASSERT_FALSE(assigned->asmList.empty());
  const std::vector<Element>& elements = bed.compiler.programGraph.getElements();
  // The operands record nothing of their own.
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements[0].code, "y = 2");
  const Element& last = elements[1];
  EXPECT_EQ(last.type, ELEMENT_INST);
  EXPECT_EQ(last.code, "x = y << 1");
  EXPECT_EQ(last.scope, "global");
  EXPECT_EQ(last.lineNr, 3);
  // The result and each of its assembler entries carry the id of the same element, which ties
  // generated code back to its source statement.
  EXPECT_EQ(assigned->elementId, last.id);
  for (const Asm& entry : assigned->asmList) {
    EXPECT_EQ(entry.elementId, last.id);
  }
  // With two elements there is a single link, and it leads into the assignment.
  ASSERT_EQ(bed.compiler.programGraph.getLinks().size(), 1u);
  EXPECT_EQ(bed.compiler.programGraph.getLinks()[0].target, last.id);
}

TEST(Operator, XorIsRefusedButStillRecorded) {
  CompilerTestBed bed;
  const Compiler::Result refused = bed.runLast("var x = 1; var y = 2;\n\nx ^ y;");
  EXPECT_EQ(messageTexts(bed.compiler), (Strings{"error 3: XOR operations are not supported"}));
  ASSERT_EQ(refused->values.size(), 1u);
  EXPECT_EQ(refused->values[0].varType, VAR_TYPE_VAR);
  EXPECT_TRUE(refused->asmList.empty());
  const Element& last = bed.compiler.programGraph.getElements().back();
  EXPECT_EQ(last.type, ELEMENT_INST);
  EXPECT_EQ(last.code, "");
  EXPECT_EQ(last.lineNr, 3);
}

TEST(Operator, MalformedOperatorNodes) {
  CompilerTestBed bed;
  // A null node has no line of its own, so its message takes the current line, 2. The two nodes
  // below report their own lines, 4 and 5.
  bed.compiler.setCurrentLine(2);
  EXPECT_TRUE(bed.compiler.evalOperator(nullptr, bed.scope)->values.empty());
  Expression::Ptr_t value(makeNumber(1));
  value->line = 4;
  EXPECT_TRUE(bed.compiler.evalOperator(value, bed.scope)->values.empty());
  Expression::Ptr_t none(makeOperator(makeNumber(1), makeNumber(2), OP_NONE));
  none->line = 5;
  // A missing operator on two valid operands still returns one value, unlike the two calls before
  // it, which return none.
  EXPECT_EQ(bed.compiler.evalOperator(none, bed.scope)->values.size(), 1u);
  EXPECT_EQ(messageTexts(bed.compiler),
            (Strings{"error 2: empty operation, something went wrong", "error 4: no valid operation type",
                     "error 5: operation without operator, something went wrong"}));
  // The three calls together leave one element, the baseline for the operand check below.
  EXPECT_EQ(bed.compiler.programGraph.getElements().size(), 1u);

  // An operand without result makes an empty result and no element.
  Expression::Ptr_t silent(makeOperator(makeVarType(VAR_TYPE_VAR), makeNumber(2), OP_LSHIFT));
  EXPECT_TRUE(bed.compiler.evalOperator(silent, bed.scope)->values.empty());
  EXPECT_EQ(bed.compiler.messages.size(), 3u);
  EXPECT_EQ(bed.compiler.programGraph.getElements().size(), 1u);
}

// Registers go out in list order: a gets R1, b gets R2 and c gets R3. The result holds values for
// R1 and R3 only; the initialised b contributes its code and its text instead.
TEST(DeclarationList, ItemsInOrderWithTheirInitialValues) {
  CompilerTestBed bed;
  const Compiler::Result declared = bed.runLast("var a, b = 2, c;");
  EXPECT_EQ(listing(declared), (Strings{"addi R2, R0, 2", "[setvar]"}));
  ASSERT_EQ(declared->values.size(), 2u);
  EXPECT_EQ(declared->values[0].reg, 1);
  EXPECT_EQ(declared->values[1].reg, 3);
  EXPECT_EQ(declared->text, "a, b = 2, c");
  EXPECT_EQ(bed.scope->getVarType("c"), VAR_TYPE_VAR);

  // A bare number stands where a declared name belongs. Evaluation stops there with a warning: the
  // text ends at "d", and e behind the number is never declared, so looking up its type throws.
  Expression::Ptr_t broken(makeDeclList(makeDeclList(makeVariable("d"), makeNumber(1)), makeVariable("e")));
  broken->children[0]->varType = VAR_TYPE_CONST;
  bed.compiler.setCurrentLine(7);
  const Compiler::Result partial = bed.compiler.evalDeclarationList(broken, bed.scope);
  EXPECT_EQ(partial->text, "d");
  EXPECT_EQ(messageTexts(bed.compiler), (Strings{"warning 7: broken or empty declaration list detected"}));
  EXPECT_THROW(bed.scope->getVarType("e"), ResourcesException);
}

// Index 31 is the last one of a wave with 32 samples. The outer result holds the sample as a cvar,
// while the nested result keeps the waveform and the index, so the element can still be traced to
// its place in the wave.
TEST(ArrayElement, SamplesOfWavesAtConstantIndices) {
  CompilerTestBed bed;
  const auto waveform = bed.bindWave("w", 32);
  // Child 1 is the right side of the assignment. Evaluating it alone means that c need not be
  // declared.
  Expression::Ptr_t access = bed.compiler.parse("c = w[31];")->children.at(1);
  const Compiler::Result last = bed.compiler.evaluate(access, bed.scope);
  ASSERT_EQ(last->values.size(), 1u);
  EXPECT_EQ(last->values[0].varType, VAR_TYPE_CVAR);
  EXPECT_TRUE(last->values[0].value == Value(31.0));
  ASSERT_TRUE(last->nested);
  EXPECT_EQ(last->nested->waveform, waveform);
  ASSERT_EQ(last->nested->values.size(), 1u);
  EXPECT_EQ(last->nested->values[0].varType, VAR_TYPE_WAVE);
  EXPECT_EQ(last->nested->values[0].valueKind, VALUE_KIND_VECT);
  EXPECT_TRUE(last->nested->values[0].value == Value(uint32_t(31)));
  EXPECT_TRUE(bed.compiler.messages.empty());
}

// Covers both ends of the range (32 is one past the end, "below" is -1), index types known only at
// run time or not numeric, bases that are no wave, and a wave variable whose waveform does not
// exist.
TEST(ArrayElement, RefusedElementAccesses) {
  struct Case {
    const char* element;
    const char* message;
  };
  const Case cases[] = {
      {"w[32]", "the array index is out of the array range"},
      {"w[below]", "the array index is out of the array range"},
      {"w[x]", "an array index always needs to be a const or cvar value"},
      {"w[s]", "an array index always needs to be a const or cvar value"},
      {"k[0]", "arrays are just supported with type wave"},
      {"s[0]", "arrays are just supported with type wave"},
      {"ghost[0]", "no waveform with the name '__ghost' found"},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    bed.bindWave("w", 32);
    bed.scope->addConst("below", VALUE_KIND_NONE, -1.0);
    // The scope knows ghost, but no waveform is bound under the name it refers to, so the lookup
    // fails by that inner name.
    bed.scope->addWave("ghost", "__ghost");
    const Compiler::Result element =
        bed.runLast(std::string("var x = 1; string s = 'a'; const k = 2;\ncvar c = ") + c.element + ";");
    // The access stands on the second source line, hence "error 2". A new bed for each case keeps
    // the message list to exactly one entry.
    EXPECT_EQ(messageTexts(bed.compiler), (Strings{std::string("error 2: ") + c.message})) << c.element;
  }
}
