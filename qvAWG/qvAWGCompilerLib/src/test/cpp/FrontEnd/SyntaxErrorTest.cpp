/*
 * Feeds small programs to the parser and pins the status, the reported messages with their lines,
 * and whether a tree comes back. parseProgram gathers these for one text; the last test calls
 * yyparse directly to watch the result pointer. Status 0 means accepted, 1 a syntax error and 2 an
 * exhausted parser stack, and a failed parse yields no tree.
 */
#include "FrontEndTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vextro;
using vextro::testing::FrontEndMessage;
using vextro::testing::parseProgram;

TEST(SequenceSyntaxErrors, MessageAndLineOfTheFirstError) {
  struct Case {
    std::string program;
    int line;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"x = 1", 1, "syntax error, unexpected $end, expecting ';'"},
      {"var f();", 1, "syntax error, unexpected ';', expecting '{'"},
      {"a, b;", 1, "syntax error, unexpected ',', expecting ';'"},
      {"a.b;", 1, "syntax error, unexpected $undefined, expecting ';'"},
      {"x = (1;", 1, "syntax error, unexpected ';', expecting ')'"},
      {"x = 1 +;", 1, "syntax error, unexpected ';'"},
      {"1 2;", 1, "syntax error, unexpected CONSTANT, expecting ';'"},
      {"var x", 1, "syntax error, unexpected $end, expecting ',' or ';'"},
      {"f(a b);", 1, "syntax error, unexpected IDENTIFIER, expecting ')' or ','"},
      {"do x; y;", 1, "syntax error, unexpected IDENTIFIER, expecting KW_WHILE"},
      {"repeat 3 x;", 1, "syntax error, unexpected CONSTANT, expecting '('"},
      {"return", 1, "syntax error, unexpected $end"},
      {"}", 1, "syntax error, unexpected '}', expecting $end"},
      {"{ void g() {} }", 1, "syntax error, unexpected '(', expecting ',' or ';'"},
      {"void f(x) {}", 1, "syntax error, unexpected IDENTIFIER"},
      {"x = 1;\n\ny = (2;\nz = ;", 3, "syntax error, unexpected ';', expecting ')'"},
      {"x = 1;\ny = 2\n\n", 4, "syntax error, unexpected $end, expecting ';'"},
      {"x = 1;\n}", 2, "syntax error, unexpected '}', expecting $end"},
      {"if (a) b; else", 1, "syntax error, unexpected $end"},
      {"/*\n\n*/ x y", 3, "syntax error, unexpected IDENTIFIER, expecting ';'"},
  };
  for (const Case& c : cases) {
    const auto parsed = parseProgram(c.program);
    EXPECT_EQ(parsed.status, 1) << c.program;
    EXPECT_TRUE(parsed.parseError) << c.program;
    EXPECT_FALSE(parsed.root) << c.program;
    EXPECT_EQ(parsed.messages, (std::vector<FrontEndMessage>{{c.line, c.message}})) << c.program;
  }
}

TEST(SequenceSyntaxErrors, LexerMessagesComeBeforeTheSyntaxError) {
  const auto parsed = parseProgram("x = 1 $;\ny = ;");
  EXPECT_EQ(parsed.status, 1);
  EXPECT_EQ(parsed.messages,
            (std::vector<FrontEndMessage>{{1, "Unexpected character"}, {2, "syntax error, unexpected ';'"}}));
}

TEST(SequenceSyntaxErrors, NestingBeyondTheStacksIsMemoryExhausted) {
  const auto nested = [](size_t pairs) {
    return "x = " + std::string(pairs, '(') + "1" + std::string(pairs, ')') + ";";
  };
  // Open parentheses stay on the parser's stack until they are closed, so depth is limited. 9994
  // pairs just fit and one more does not; a change to the grammar or to the stack limit moves this
  // border.
  const auto deepest = parseProgram(nested(9994));
  EXPECT_EQ(deepest.status, 0);
  EXPECT_FALSE(deepest.parseError);
  EXPECT_TRUE(deepest.root);

  const auto tooDeep = parseProgram(nested(9995));
  EXPECT_EQ(tooDeep.status, 2);
  EXPECT_TRUE(tooDeep.parseError);
  EXPECT_FALSE(tooDeep.root);
  EXPECT_EQ(tooDeep.messages, (std::vector<FrontEndMessage>{{1, "memory exhausted"}}));

  std::string elseIfChain = "if (a) x;";
  for (int i = 0; i < 3000; ++i) {
    elseIfChain += "\nelse if (a) x;";
  }
  const auto chain = parseProgram(elseIfChain);
  EXPECT_EQ(chain.status, 2);
  EXPECT_EQ(chain.messages, (std::vector<FrontEndMessage>{{1667, "memory exhausted"}}));
}

// A syntax error found after the program's items were reduced to its root
// still leaves the caller without a tree.
TEST(SequenceSyntaxErrors, FailedParseLeavesTheResultPlaceAlone) {
  // Clears the parser's state first, so the error flag checked at the end can come from this parse
  // alone.
  resetParser();
  vextro::testing::ScannerOverText scanner("x = 1; y = 2;\n}");
  // Starts as null so that a write by the failed parse would be noticed.
  Expression* root = nullptr;
  {
    ScopedParserCallback quiet([](int, const std::string&) {});
    EXPECT_EQ(yyparse(&root, scanner.get()), 1);
  }
  EXPECT_EQ(root, nullptr);
  EXPECT_TRUE(parseErrorOccurred());
}
