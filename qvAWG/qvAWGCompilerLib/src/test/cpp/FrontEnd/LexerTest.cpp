/*
 * Checks the scanner: the token codes and values it delivers, the messages it reports with their
 * lines, and the per-parse state it leaves behind. Most cases use lexText, which installs a
 * receiver, resets the parser state and then scans until code 0, gathering tokens and messages
 * side by side. The later cases go through the whole parser to see how a scanner error ends a
 * parse, where messages go with and without a receiver, and that a scoped receiver gives way to
 * the previous one.
 */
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

// A token in comparable form. Keywords and operators carry an empty value, so for them the code
// alone decides.
struct LexedToken {
  int code;
  std::string value; // a constant's number, an identifier's or a literal's text
  bool operator==(const LexedToken& other) const { return code == other.code && value == other.value; }
};

// Lets a failed comparison print tokens in readable form.
std::ostream& operator<<(std::ostream& out, const LexedToken& token) {
  return out << token.code << " " << token.value;
}

struct LexedText {
  std::vector<LexedToken> tokens;
  std::vector<FrontEndMessage> messages;
};

// The receiver is in place before scanning starts, so messages from the first character on are
// caught, and it is taken down again when the function returns. The reset makes line numbers start
// at 1 for each text, which is why callers can scan several texts in a row.
LexedText lexText(const std::string& text) {
  LexedText lexed;
  ScopedParserCallback receiver([&lexed](int line, const std::string& message) {
    lexed.messages.push_back({line, message});
  });
  resetParser();
  ScannerOverText scanner(text);
  YYSTYPE value;
  // Code 0 marks the end of the text and is not stored as a token.
  for (int code; (code = scanToken(&value, scanner.get())) != 0;) {
    std::string shown;
    if (code == CONSTANT) {
      std::ostringstream number;
      // Seventeen significant digits tell any two doubles apart, at the price of forms such as
      // 0.014999999999999999 for 1.5E-2 in the expected texts.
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

LexedToken lexedNumber(const std::string& text) {
  return {CONSTANT, text};
}
LexedToken lexedName(const std::string& text) {
  return {IDENTIFIER, text};
}
LexedToken lexedLiteral(const std::string& text) {
  return {STRING_LITERAL, text};
}
LexedToken lexedCode(int code) {
  return {code, ""};
}

} // namespace

TEST(SequenceLexer, TokensOfTexts) {
  struct Case {
    std::string text;
    std::vector<LexedToken> tokens;
  };
  // Notable rules among the rows: a leading zero does not mean octal, so 010 is 10; a prefix
  // without valid digits falls apart, so 0x gives 0 and the name x; 0b12 gives 1 and 2. The
  // longest match wins, so a+++b is a, ++, +, b and ifx is a name. Keywords are case-sensitive.
  // 4294967297 is 2^32 + 1 and keeps 1, and 2147483648 turns negative while 0xFFFFFFFF does not.
  const std::vector<Case> cases = {
      {"0x1F 0X1F 0b101 0B11 010 1e3 .5 5. 1.e5",
       {lexedNumber("31"), lexedNumber("31"), lexedNumber("5"), lexedNumber("3"), lexedNumber("10"),
        lexedNumber("1000"), lexedNumber("0.5"), lexedNumber("5"), lexedNumber("100000")}},
      {"2147483647 0xFFFFFFFF 1.5E-2 2e+1",
       {lexedNumber("2147483647"), lexedNumber("4294967295"), lexedNumber("0.014999999999999999"),
        lexedNumber("20")}},
      // Beyond 32 bits a decimal or hexadecimal constant keeps its low 32 bits.
      {"4294967297 0x100000002 2147483648", {lexedNumber("1"), lexedNumber("2"), lexedNumber("-2147483648")}},
      {"0b1111111111111111111111111111111111111111111111111111111111111111",
       {lexedNumber("1.8446744073709552e+19")}},
      {"0x 0b", {lexedNumber("0"), lexedName("x"), lexedNumber("0"), lexedName("b")}},
      {"0b12", {lexedNumber("1"), lexedNumber("2")}},
      {"1..2", {lexedNumber("1"), lexedNumber("0.20000000000000001")}},
      {"If Var WHILE ifx _a1 größe",
       {lexedName("If"), lexedName("Var"), lexedName("WHILE"), lexedName("ifx"), lexedName("_a1"),
        lexedName("größe")}},
      {"const cvar string var void wave break case continue default do else for if repeat return switch "
       "while",
       {lexedCode(KW_CONST), lexedCode(KW_CVAR), lexedCode(KW_STRING), lexedCode(KW_VAR), lexedCode(KW_VOID),
        lexedCode(KW_WAVE), lexedCode(KW_BREAK), lexedCode(KW_CASE), lexedCode(KW_CONTINUE),
        lexedCode(KW_DEFAULT), lexedCode(KW_DO), lexedCode(KW_ELSE), lexedCode(KW_FOR), lexedCode(KW_IF),
        lexedCode(KW_REPEAT), lexedCode(KW_RETURN), lexedCode(KW_SWITCH), lexedCode(KW_WHILE)}},
      {"a.b", {lexedName("a"), lexedCode('.'), lexedName("b")}},
      {">>= <<= += -= *= /= %= &= ^= |= >> << ++ -- && || <= >= == !=",
       {lexedCode(RSH_ASSIGN), lexedCode(LSH_ASSIGN), lexedCode(ADD_ASSIGN), lexedCode(SUB_ASSIGN),
        lexedCode(MUL_ASSIGN), lexedCode(DIV_ASSIGN), lexedCode(MOD_ASSIGN), lexedCode(AND_ASSIGN),
        lexedCode(XOR_ASSIGN), lexedCode(OR_ASSIGN),  lexedCode(RSH_OP),     lexedCode(LSH_OP),
        lexedCode(INC_OP),     lexedCode(DEC_OP),     lexedCode(AND_OP),     lexedCode(OR_OP),
        lexedCode(LE_OP),      lexedCode(GE_OP),      lexedCode(EQ_OP),      lexedCode(NE_OP)}},
      {";{},:=()[].&!~-+* /%<>^|?",
       {lexedCode(';'), lexedCode('{'), lexedCode('}'), lexedCode(','), lexedCode(':'), lexedCode('='),
        lexedCode('('), lexedCode(')'), lexedCode('['), lexedCode(']'), lexedCode('.'), lexedCode('&'),
        lexedCode('!'), lexedCode('~'), lexedCode('-'), lexedCode('+'), lexedCode('*'), lexedCode('/'),
        lexedCode('%'), lexedCode('<'), lexedCode('>'), lexedCode('^'), lexedCode('|'), lexedCode('?')}},
      {"a+++b", {lexedName("a"), lexedCode(INC_OP), lexedCode('+'), lexedName("b")}},
      {R"(L"a\n" "" 'x' L'\'' "a\"b")",
       {lexedLiteral(R"(L"a\n")"), lexedLiteral(R"("")"), lexedLiteral("'x'"), lexedLiteral(R"(L'\'')"),
        lexedLiteral(R"("a\"b")")}},
      {"a // b /* c\nd", {lexedName("a"), lexedName("d")}},
      {"a /* b\n \"*/\" c */ d", {lexedName("a"), lexedName("d")}},
      {"a /* b // c */ d", {lexedName("a"), lexedName("d")}},
      {"a // b\rc", {lexedName("a"), lexedName("c")}},
      {"a /* never closed", {lexedName("a")}},
      {std::string("a\0b", 3), {lexedName("a")}},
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
      {"x$y", {lexedName("x"), lexedName("y")}, {{1, "Unexpected character"}}},
      {"\n\n#", {}, {{3, "Unexpected character"}}},
      {"a */ b", {lexedName("a"), lexedName("b")}, {{1, "unexpected token '*/'"}}},
      {"a\r\nb\r\n*/", {lexedName("a"), lexedName("b")}, {{3, "unexpected token '*/'"}}},
      {"a\rb\r$", {lexedName("a"), lexedName("b")}, {{1, "Unexpected character"}}},
      {"/*\n\n*/ $", {}, {{3, "Unexpected character"}}},
      // An unterminated literal: its quote is reported, the rest is code.
      {"\"ab\nc", {lexedName("ab"), lexedName("c")}, {{1, "Unexpected character"}}},
      {"''", {}, {{1, "Unexpected character"}, {1, "Unexpected character"}}},
      {"\xff"
       "a\xc3",
       {lexedName("a")},
       {{1, "Unexpected character"}, {1, "Unexpected character"}}},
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
  // The tokens are ignored here; the line counter keeps its value after the scan and is read from
  // the parser state. Two line feeds give 1 + 2 = 3, inside a comment as well as outside.
  for (const Case& c : std::vector<Case>{{"a\nb\n", 3}, {"a\r\nb\r\n", 3}, {"a\r\r", 1}, {"/*\n\n", 3}}) {
    lexText(c.text);
    EXPECT_EQ(currentLine(), c.line) << c.text;
  }
  // Reaching the end of the text inside a block comment does not set the error flag.
  lexText("a /* b");
  EXPECT_FALSE(parseErrorOccurred());
  lexText("a /* b */ // c");
  resetParser();
  EXPECT_EQ(currentLine(), 1);
  // The earlier text ended in a line comment; were that state still active, the x would be
  // swallowed.
  EXPECT_TRUE(lexText("x").tokens == std::vector<LexedToken>{lexedName("x")});
}

TEST(SequenceLexer, BinaryConstantBeyond64BitsIsASyntaxErrorAtItsLine) {
  // One followed by 64 zeros is 65 binary digits, one more than fits.
  const std::string tooWide = "0b1" + std::string(64, '0');
  // The second program puts the constant inside 300 parentheses, so the failure also has to unwind
  // a deep parser stack and still report the same message and line.
  for (const std::string& program :
       {"\nx = " + tooWide + ";", "\nx = " + std::string(300, '(') + tooWide + std::string(300, ')') + ";"}) {
    const auto parsed = vextro::testing::parseProgram(program);
    EXPECT_NE(parsed.status, 0);
    EXPECT_TRUE(parsed.parseError);
    EXPECT_FALSE(parsed.root);
    // Stops the case if nothing was reported, since front() on an empty vector is undefined. Just
    // the first message is pinned down.
    ASSERT_FALSE(parsed.messages.empty());
    EXPECT_EQ(parsed.messages.front().line, 2);
    EXPECT_EQ(parsed.messages.front().text, "value " + tooWide + " out of range for 64 digits");
  }
  // Leading zeros do not count.
  const auto padded = vextro::testing::parseProgram("x = 0b0000" + std::string(64, '1') + ";");
  EXPECT_EQ(padded.status, 0);
  EXPECT_TRUE(padded.messages.empty());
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
  // Removes any receiver on this thread so that the message has to take the logging path.
  setParserCallback(nullptr);
  resetParser();
  ScannerOverText scanner("a;\nb;\n$");
  Expression* root = nullptr;
  EXPECT_EQ(yyparse(&root, scanner.get()), 0);
  // The parser returns a raw pointer; the smart pointer takes the tree over so that it is released
  // when the test ends.
  Expression::Ptr_t tree(root);
  EXPECT_FALSE(parseErrorOccurred());
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].severity, logging::warning);
  // The log text itself carries the line, 3 after two line feeds, because no receiver gets it as a
  // separate argument.
  EXPECT_EQ(log.records()[0].message, "Line 3: Warning not tracked: Unexpected character");
}

TEST(SequenceLexer, ScopedReceiverIsPutBackAfterItsParse) {
  std::vector<FrontEndMessage> outer;
  ScopedParserCallback outerReceiver([&outer](int line, const std::string& message) {
    outer.push_back({line, message});
  });
  // parseProgram collects messages through a receiver of its own, so this one must not show up in
  // outer.
  const auto inner = vextro::testing::parseProgram("$");
  EXPECT_EQ(inner.messages, (std::vector<FrontEndMessage>{{1, "Unexpected character"}}));
  // Sent after the inner parse has ended, this message must reach the outer receiver, and it is
  // the single entry there.
  reportParserMessage(7, "after");
  EXPECT_EQ(outer, (std::vector<FrontEndMessage>{{7, "after"}}));
}

TEST(SequenceLexer, ScannerWithoutPlaceIsRefused) {
  // Cleared first, so that a value left by an earlier call cannot pass for the one expected here.
  errno = 0;
  EXPECT_EQ(yylex_init(nullptr), 1);
  EXPECT_EQ(errno, EINVAL);
}
