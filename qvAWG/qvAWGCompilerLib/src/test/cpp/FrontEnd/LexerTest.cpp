#include "FrontEnd/Scanner.hpp"
#include "FrontEndTestSupport.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vextro;
using vextro::testing::FrontEndMessage;
using vextro::testing::ScannerOverText;

namespace {

struct LexedToken {
  int code;
  std::string value; // a constant's number, an identifier's or a literal's text
  bool operator==(const LexedToken& other) const { return code == other.code && value == other.value; }
};

std::ostream& operator<<(std::ostream& out, const LexedToken& token) { return out << token.code << " " << token.value; }

struct LexedText {
  std::vector<LexedToken> tokens;
  std::vector<FrontEndMessage> messages;
};

LexedText lexText(const std::string& text) {
  LexedText lexed;
  ScopedParserCallback receiver(
      [&lexed](int line, const std::string& message) { lexed.messages.push_back({line, message}); });
  resetParser();
  ScannerOverText scanner(text);
  YYSTYPE value;
  for (int code; (code = scanToken(&value, scanner.get())) != 0;) {
    std::string shown;
    if (code == CONSTANT) {
      std::ostringstream number;
      number.precision(17);
      number << value.number;
      shown = number.str();
    } else if (code == IDENTIFIER || code == STRING_LITERAL) {
      shown = value.text;
    }
    lexed.tokens.push_back({code, shown});
  }
  return lexed;
}

LexedToken number(const std::string& text) { return {CONSTANT, text}; }
LexedToken name(const std::string& text) { return {IDENTIFIER, text}; }
LexedToken literal(const std::string& text) { return {STRING_LITERAL, text}; }
LexedToken token(int code) { return {code, ""}; }

} // namespace

TEST(SequenceLexer, TokensOfTexts) {
  struct Case {
    std::string text;
    std::vector<LexedToken> tokens;
  };
  const std::vector<Case> cases = {
      {"0x1F 0X1F 0b101 0B11 010 1e3 .5 5. 1.e5",
       {number("31"), number("31"), number("5"), number("3"), number("10"), number("1000"), number("0.5"),
        number("5"), number("100000")}},
      {"2147483647 0xFFFFFFFF 1.5E-2 2e+1", {number("2147483647"), number("4294967295"), number("0.014999999999999999"),
                                             number("20")}},
      // Beyond 32 bits a decimal or hexadecimal constant keeps its low 32 bits.
      {"4294967297 0x100000002 2147483648", {number("1"), number("2"), number("-2147483648")}},
      {"0b1111111111111111111111111111111111111111111111111111111111111111", {number("1.8446744073709552e+19")}},
      {"0x 0b", {number("0"), name("x"), number("0"), name("b")}},
      {"0b12", {number("1"), number("2")}},
      {"1..2", {number("1"), number("0.20000000000000001")}},
      {"If Var WHILE ifx _a1 größe", {name("If"), name("Var"), name("WHILE"), name("ifx"), name("_a1"), name("größe")}},
      {"const cvar string var void wave break case continue default do else for if repeat return switch while",
       {token(KW_CONST), token(KW_CVAR), token(KW_STRING), token(KW_VAR), token(KW_VOID), token(KW_WAVE),
        token(KW_BREAK), token(KW_CASE), token(KW_CONTINUE), token(KW_DEFAULT), token(KW_DO), token(KW_ELSE),
        token(KW_FOR), token(KW_IF), token(KW_REPEAT), token(KW_RETURN), token(KW_SWITCH), token(KW_WHILE)}},
      {"a.b", {name("a"), token('.'), name("b")}},
      {">>= <<= += -= *= /= %= &= ^= |= >> << ++ -- && || <= >= == !=",
       {token(RSH_ASSIGN), token(LSH_ASSIGN), token(ADD_ASSIGN), token(SUB_ASSIGN), token(MUL_ASSIGN),
        token(DIV_ASSIGN), token(MOD_ASSIGN), token(AND_ASSIGN), token(XOR_ASSIGN), token(OR_ASSIGN), token(RSH_OP),
        token(LSH_OP), token(INC_OP), token(DEC_OP), token(AND_OP), token(OR_OP), token(LE_OP), token(GE_OP),
        token(EQ_OP), token(NE_OP)}},
      {";{},:=()[].&!~-+* /%<>^|?",
       {token(';'), token('{'), token('}'), token(','), token(':'), token('='), token('('), token(')'), token('['),
        token(']'), token('.'), token('&'), token('!'), token('~'), token('-'), token('+'), token('*'), token('/'),
        token('%'), token('<'), token('>'), token('^'), token('|'), token('?')}},
      {"a+++b", {name("a"), token(INC_OP), token('+'), name("b")}},
      {R"(L"a\n" "" 'x' L'\'' "a\"b")", {literal(R"(L"a\n")"), literal(R"("")"), literal("'x'"), literal(R"(L'\'')"),
                                          literal(R"("a\"b")")}},
      {"a // b /* c\nd", {name("a"), name("d")}},
      {"a /* b\n \"*/\" c */ d", {name("a"), name("d")}},
      {"a /* b // c */ d", {name("a"), name("d")}},
      {"a // b\rc", {name("a"), name("c")}},
      {"a /* never closed", {name("a")}},
      {std::string("a\0b", 3), {name("a")}},
  };
  for (const Case& c : cases) {
    const LexedText lexed = lexText(c.text);
    EXPECT_EQ(lexed.tokens, c.tokens) << c.text;
    EXPECT_TRUE(lexed.messages.empty()) << c.text;
  }
}

TEST(SequenceLexer, MessagesCarryTheLineOfTheirText) {
  struct Case {
    std::string text;
    std::vector<LexedToken> tokens;
    std::vector<FrontEndMessage> messages;
  };
  const std::vector<Case> cases = {
      {"x$y", {name("x"), name("y")}, {{1, "Unexpected character"}}},
      {"\n\n#", {}, {{3, "Unexpected character"}}},
      {"a */ b", {name("a"), name("b")}, {{1, "unexpected token '*/'"}}},
      {"a\r\nb\r\n*/", {name("a"), name("b")}, {{3, "unexpected token '*/'"}}},
      {"a\rb\r$", {name("a"), name("b")}, {{1, "Unexpected character"}}},
      {"/*\n\n*/ $", {}, {{3, "Unexpected character"}}},
      // An unterminated literal: its quote is reported, the rest is code.
      {"\"ab\nc", {name("ab"), name("c")}, {{1, "Unexpected character"}}},
      {"''", {}, {{1, "Unexpected character"}, {1, "Unexpected character"}}},
      {"\xff" "a\xc3", {name("a")}, {{1, "Unexpected character"}, {1, "Unexpected character"}}},
      // Nothing inside a comment is reported.
      {"/* $ */ // # \" \n", {}, {}},
  };
  for (const Case& c : cases) {
    const LexedText lexed = lexText(c.text);
    EXPECT_EQ(lexed.tokens, c.tokens) << c.text;
    EXPECT_EQ(lexed.messages, c.messages) << c.text;
  }
}

TEST(SequenceLexer, CommentStateAndLinesAfterTheText) {
  struct Case {
    std::string text;
    int line;
  };
  for (const Case& c : std::vector<Case>{{"a\nb\n", 3}, {"a\r\nb\r\n", 3}, {"a\r\r", 1}, {"/*\n\n", 3}}) {
    lexText(c.text);
    EXPECT_EQ(currentLine(), c.line) << c.text;
  }
  lexText("a /* b");
  EXPECT_FALSE(parseErrorOccurred());
  lexText("a /* b */ // c");
  resetParser();
  EXPECT_EQ(currentLine(), 1);
  EXPECT_TRUE(lexText("x").tokens == std::vector<LexedToken>{name("x")});
}

TEST(SequenceLexer, BinaryConstantBeyond64BitsLeavesTheParseAsStoull) {
  const std::string tooWide = "0b1" + std::string(64, '0');
  for (const std::string& program :
       {"x = " + tooWide + ";", "x = " + std::string(300, '(') + tooWide + std::string(300, ')') + ";"}) {
    try {
      vextro::testing::parseProgram(program);
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "stoull");
    }
  }
  // Inside a comment the constant is dropped unread.
  EXPECT_EQ(vextro::testing::parseProgram("// " + tooWide + "\nx;").status, 0);
  // The next parse on the thread starts clean.
  const auto next = vextro::testing::parseProgram("x = 1;");
  EXPECT_EQ(next.status, 0);
  EXPECT_TRUE(next.root);
  EXPECT_FALSE(next.parseError);
}

TEST(SequenceLexer, WithoutReceiverAMessageIsLoggedAtWarning) {
  vextro::testing::LogCapture log;
  setParserCallback(nullptr);
  resetParser();
  ScannerOverText scanner("a;\nb;\n$");
  Expression* root = nullptr;
  EXPECT_EQ(yyparse(&root, scanner.get()), 0);
  Expression::Ptr_t tree(root);
  EXPECT_FALSE(parseErrorOccurred());
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].severity, logging::warning);
  EXPECT_EQ(log.records()[0].message, "Line 3: Warning not tracked: Unexpected character");
}

TEST(SequenceLexer, ScopedReceiverIsPutBackAfterItsParse) {
  std::vector<FrontEndMessage> outer;
  ScopedParserCallback outerReceiver(
      [&outer](int line, const std::string& message) { outer.push_back({line, message}); });
  const auto inner = vextro::testing::parseProgram("$");
  EXPECT_EQ(inner.messages, (std::vector<FrontEndMessage>{{1, "Unexpected character"}}));
  reportParserMessage(7, "after");
  EXPECT_EQ(outer, (std::vector<FrontEndMessage>{{7, "after"}}));
}

TEST(SequenceLexer, ScannerWithoutPlaceIsRefused) {
  errno = 0;
  EXPECT_EQ(yylex_init(nullptr), 1);
  EXPECT_EQ(errno, EINVAL);
}
