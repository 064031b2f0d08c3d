/*
 * Checks how messages are collected, which line they are given and what counts as an error, then
 * two helpers of the front end: line ending conversion and the printed syntax tree. Messages from
 * the compiler, the waveform table and the generator end in one list. The current line set on the
 * compiler is passed on to the parts it drives, so a warning raised deep inside still names the
 * line being compiled.
 */
#include "CompilerTestSupport.hpp"

#include "FrontEnd/ParserState.hpp"
#include "Waveform/WaveformGenerator.hpp"
#include "WaveformTestFiles.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace vextro;
using vextro::testing::CompilerTestBed;
using vextro::testing::messageTexts;

using Strings = std::vector<std::string>;

TEST(CompilerMessages, TrailingNewlineIsCutOnceAndRepeatsNeedTypeLineAndText) {
  CompilerTestBed bed;
  Compiler& compiler = bed.compiler;
  compiler.addMessage(CompilerMessage::WARNING, 1, "one\n");
  // One newline is cut and the other stays, so the stored text is "two\n".
  compiler.addMessage(CompilerMessage::WARNING, 1, "two\n\n");
  compiler.reportWarning("same", 3);
  compiler.reportWarning("same", 4);
  compiler.reportWarning("same", 3);
  // An error of a warning's text and line is a message of its own.
  compiler.reportError("same", 3);
  compiler.reportInfo("note", 0);
  EXPECT_EQ(messageTexts(compiler), (Strings{"warning 1: one", "warning 1: two\n", "warning 3: same",
                                             "warning 4: same", "error 3: same", "info 0: note"}));
  EXPECT_TRUE(compiler.errorOccurred);
}

TEST(CompilerMessages, NegativeLinesTakeTheCurrentLine) {
  CompilerTestBed bed;
  Compiler& compiler = bed.compiler;
  // Hands the line on to the instruction builder and the wavetable too, as the last two checks
  // show.
  compiler.setCurrentLine(7);
  compiler.reportWarning("w");
  compiler.reportInfo("i", -1);
  // Warnings and infos leave the error flag alone; the error reported next sets it.
  EXPECT_FALSE(compiler.errorOccurred);
  compiler.reportError("e", -5);
  EXPECT_EQ(messageTexts(compiler), (Strings{"warning 7: w", "info 7: i", "error 7: e"}));
  EXPECT_TRUE(compiler.errorOccurred);
  EXPECT_EQ(compiler.asmCommands->line, 7);
  EXPECT_EQ(bed.wavetable->currentLine, 7);
}

TEST(CompilerMessages, ParserErrorsSetTheParseFlagButNotErrorOccurred) {
  CompilerTestBed bed;
  // The parse flag is kept outside the compiler object and so outlives the bed. It is reset before
  // the test to start from a known state and after it so that later tests don't see the error.
  resetParser();
  bed.compiler.reportParserError(2, "syntax error");
  EXPECT_TRUE(parseErrorOccurred());
  EXPECT_FALSE(bed.compiler.errorOccurred);
  EXPECT_EQ(messageTexts(bed.compiler), (Strings{"error 2: syntax error"}));
  resetParser();
}

class CompilerWarningSinks : public vextro::test::WaveformFilesTest {};

// The waveform table and the generator report their warnings through the
// compiler, at the line being compiled.
TEST_F(CompilerWarningSinks, TableAndGeneratorWarningsArriveAtTheCurrentLine) {
  CompilerTestBed bed;
  bed.compiler.setCurrentLine(5);
  const auto waveform =
      bed.wavetable->addFile("short", writeFile("short.csv", "0.1\n0.2\n0.3\n"), Waveform::ORIGIN_FILE);
  bed.wavetable->prepareWaveform(waveform);
  bed.compiler.setCurrentLine(6);
  // Calls the generator directly with 101 values, enough to make it warn, after the line has moved
  // on to 6.
  bed.compiler.waveformGenerator->call("vect", std::vector<Value>(101, Value(0.5)));
  const Strings texts = messageTexts(bed.compiler);
  ASSERT_EQ(texts.size(), 2u);
  // rfind limited to position 0 tests for a prefix, so the wording of the warning is left open.
  EXPECT_EQ(texts[0].rfind("warning 5: ", 0), 0u) << texts[0];
  EXPECT_EQ(texts[1].rfind("warning 6: ", 0), 0u) << texts[1];
}

TEST(LineEndings, CrLfPairsOrElseLoneCrsBecomeLf) {
  struct Case {
    std::string text;
    std::string normalized;
  };
  // The first text contains a pair, so just the pairs are converted and the lone CR between b and
  // c stays. The second has none, so each CR becomes a line feed, two in a row giving two.
  const Case cases[] = {
      {"a\r\nb\rc\r\n", "a\nb\rc\n"},
      {"a\rb\r\rc", "a\nb\n\nc"},
      {"a\nb", "a\nb"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalizeLineEndings(c.text), c.normalized);
  }
}

TEST(SyntaxTreePrint, NodesOnePerLineWithTheirBranches) {
  CompilerTestBed bed;
  std::ostringstream empty;
  bed.compiler.printTree(nullptr, "", empty);
  EXPECT_EQ(empty.str(), "NULL\n");

  std::ostringstream out;
  bed.compiler.printTree(bed.compiler.parse("var x = 'a';\nx = -2.5;\n"), "", out);
  EXPECT_EQ(out.str(), "eSTMTLIST  (line: 3)\n"
                       "|-eOPERATOR (=)  (line: 1)\n"
                       "| |-eVARIABLE = x [IN]  (line: 1)\n"
                       "| `-eVALUE = 'a' (STRING)  (line: 1)\n"
                       "`-eOPERATOR (=)  (line: 2)\n"
                       "  |-eVARIABLE = x [IN]  (line: 2)\n"
                       "  `-eCOMMAND (eNEG)  (line: 2)\n"
                       "    `-eVALUE = 2.5 (VALUE)  (line: 2)\n");
}
