/*
 * Checks the step from source text to expression tree: how syntax errors surface, which source
 * lines are kept, and who receives the parser's messages. A failed parse reports twice, with a
 * general exception and with a detailed message in the compiler's list. Messages and source lines
 * both outlive a single parse, so the order of parses within a test matters. The last test covers
 * the table that maps program words to source lines.
 */
#include "AsmListTestSupport.hpp"
#include "CompilerTestSupport.hpp"

#include "Compiler/CompilerExceptions.hpp"
#include "FrontEnd/ParserState.hpp"

#include <gtest/gtest.h>

using namespace vextro;
using vextro::testing::CompilerTestBed;
using vextro::testing::messageTexts;

using Strings = std::vector<std::string>;

namespace {

// Turns the outcome into text so that one comparison covers both cases. Only CompilerException is
// caught; another exception type would end the test.
std::string parseFailure(Compiler& compiler, const std::string& source) {
  try {
    compiler.parse(source);
  } catch (const CompilerException& error) {
    return error.what();
  }
  return "parsed";
}

} // namespace

TEST(ParseProgram, SyntaxErrorsThrowAfterTheParserMessageAndTheNextParseStartsClean) {
  CompilerTestBed bed;
  EXPECT_EQ(parseFailure(bed.compiler, "var x = ;"), "Syntax error while parsing sequence");
  EXPECT_EQ(messageTexts(bed.compiler), (Strings{"error 1: syntax error, unexpected ';'"}));
  // The failure leaves no error flag and no source lines, though its message stays in the list.
  EXPECT_FALSE(bed.compiler.errorOccurred);
  EXPECT_TRUE(bed.compiler.sourceLines.empty());

  // A character the scanner refuses fails the parse too; an open comment
  // leaves no state behind.
  EXPECT_EQ(parseFailure(bed.compiler, "var a;\n$\nvar b; /* open"), "Syntax error while parsing sequence");
  EXPECT_EQ(messageTexts(bed.compiler),
            (Strings{"error 1: syntax error, unexpected ';'", "error 2: Unexpected character"}));

  const Expression::Ptr_t tree = bed.compiler.parse("var x = 1;\nx = 2;");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->children.at(1)->line, 2);
  EXPECT_EQ(bed.compiler.sourceLines, (Strings{"var x = 1;", "x = 2;"}));
}

// An empty source gives a null tree and no line. A final newline adds no empty line, so the second
// source counts three, and the next parse appends its line to make four.
TEST(ParseProgram, SourceLinesKeepEmptyLinesAndGrowWithEveryParse) {
  CompilerTestBed bed;
  EXPECT_FALSE(bed.compiler.parse(""));
  EXPECT_TRUE(bed.compiler.sourceLines.empty());
  bed.compiler.parse("var a;\n\nvar b;\n");
  EXPECT_EQ(bed.compiler.sourceLines, (Strings{"var a;", "", "var b;"}));
  bed.compiler.parse("var c;");
  EXPECT_EQ(bed.compiler.sourceLines.size(), 4u);
}

// The compiler receives the front end's messages only while it parses, so
// a later parse never reaches a compiler that is gone.
TEST(ParseProgram, TheCompilerReceivesParserMessagesOnlyDuringItsParse) {
  Strings outside;
  // This outer receiver must be back in place once a parse ends, even when the parse ends by an
  // exception.
  ScopedParserCallback collector([&outside](int line, const std::string& text) {
    outside.push_back(std::to_string(line) + ": " + text);
  });
  {
    CompilerTestBed bed;
    EXPECT_THROW(bed.compiler.parse("var = 1;"), CompilerException);
    EXPECT_EQ(bed.compiler.messages.size(), 1u);
    // The compiler still exists here, but its parse is over, so the message goes to the outer
    // receiver and the compiler's list stays at one.
    reportParserMessage(4, "after the parse");
  }
  reportParserMessage(5, "after the compiler");
  EXPECT_EQ(outside, (Strings{"4: after the parse", "5: after the compiler"}));
  resetParser();
}

// Each record has four numbers. The first is the word's address, the only one the argument shifts
// (0 becomes 100); the second is its index and the last its source line. The label and the node
// entry take no word, so four entries give two records.
TEST(LineNumberTable, OneRecordPerProgramWord) {
  using vextro::testing::asmEntry;
  CompilerTestBed bed;
  Asm nodeOnly = bed.compiler.asmCommands->loadNode();
  bed.compiler.instructions = {vextro::testing::labelEntry("start0"), asmEntry("nop", -1, -1, -1, {}, {}, 4),
                               nodeOnly, asmEntry("addi", 1, -1, 0, {5}, {}, 6)};
  EXPECT_EQ(bed.compiler.lineNumberTable(0), (std::vector<int32_t>{0, 0, 2, 4, 1, 1, 3, 6}));
  EXPECT_EQ(bed.compiler.lineNumberTable(100), (std::vector<int32_t>{100, 0, 2, 4, 101, 1, 3, 6}));
  bed.compiler.instructions.clear();
  EXPECT_TRUE(bed.compiler.lineNumberTable(0).empty());
}
