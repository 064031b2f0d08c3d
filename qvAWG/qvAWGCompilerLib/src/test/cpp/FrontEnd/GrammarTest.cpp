/*
 * Runs program texts through scanner and parser and checks the resulting trees. Most programs are
 * compared, as text dumps, with stored files; the remaining cases look at single properties such
 * as an absent root, literal text, recovery after a lexer message, and nesting depth. A parse
 * result carries status, root, messages and error flag, and these are checked separately because a
 * message alone does not make a parse fail.
 */
#include "FrontEndTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace vextro;
using vextro::testing::dumpTree;
using vextro::testing::parseProgram;

namespace {

// QV_UPDATE_GOLDEN=1 rewrites the files from the current trees; review the
// difference before committing it.
std::string goldenTree(const std::string& name, const std::string& actual) {
  const std::string path = std::string(QV_TEST_DATA_DIR) + "/FrontEnd/trees/" + name + ".tree";
  // The file is written before it is read back, so in an update run the comparison matches
  // whatever the parser produced. The temporary stream closes at the end of its statement, before
  // the read starts.
  if (std::getenv("QV_UPDATE_GOLDEN")) {
    std::ofstream(path) << actual;
  }
  // A file that cannot be opened gives an empty string, so a new case without its stored tree
  // fails the comparison.
  std::ifstream in(path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

} // namespace

// Each program's tree against its dump under src/test/data/FrontEnd/trees.
TEST(SequenceGrammar, TreesOfPrograms) {
  struct Case {
    std::string name;
    std::string program;
  };
  // The first field is also the file name of the stored tree, so names have to be unique, and
  // renaming a case means renaming its file.
  const std::vector<Case> cases = {
      {"assignment_chain", "a = b = c;"},
      {"subtraction_chain", "a - b - c;"},
      {"conditional_chain", "a ? b : c ? d : e;"},
      {"unary", "-x; -5; +x; ~x; !x;"},
      {"shifts", "a << 2; a >> 2; a <<= 2;"},
      {"compound_assignments", "a += 1; a -= 1; a *= 1; a /= 1; a %= 1; a &= 1; a ^= 1; a |= 1; a >>= 1;"},
      {"precedence", "1 + 2 * 3; a & b == c; a || b && c | d ^ e; a < b != c >= d;"},
      {"dangling_else", "if (a) if (b) x; else y;"},
      {"case_labels", "switch (s) { case 1: case 2: x; y; }"},
      {"default_alone", "switch (s) { default: }"},
      {"for_declaration", "for (var i = 0; i < 3; i++) s;"},
      {"loops_with_empty_parts", "while (c); do { } while (c); for (;;) s; repeat (3) { break; continue; }"},
      {"function", "void f(var a, const b) { return; }"},
      {"function_parameters", "var g(string, wave w[]) { return g(1, \"a\", w[0]); }"},
      {"top_level_run_first", "x = 1; y = 2; var z; w = 3;"},
      {"top_level_declaration_first", "var z; x = 1; y = 2;"},
      {"calls", "f(); f(a); f(a, b, c);"},
      {"increments", "x++; ++x; x--; --x;"},
      {"block_first_in_block", "{ { a; b; } c; }"},
      {"block_later_in_block", "{ c; { a; b; } }"},
      {"declaration_list", "var a = 1, b;"},
      {"array_declarations", "wave w[4]; cvar c[] = 1; const k = 2, m[2][3];"},
      {"string_literal", "x = L\"a\\n\"; y = 'c';"},
      {"empty_statements", "; ;"},
      {"lines", "x =\n  1\n  + 2;\nvar a\n;\n/*\n*/ if (a)\n  b;\n"},
  };
  for (const Case& c : cases) {
    const auto parsed = parseProgram(c.program);
    EXPECT_EQ(parsed.status, 0) << c.program;
    EXPECT_FALSE(parsed.parseError) << c.program;
    EXPECT_TRUE(parsed.messages.empty()) << c.program;
    // The dump is passed to goldenTree as well, which needs it for an update run.
    const std::string actual = dumpTree(parsed.root);
    EXPECT_EQ(actual, goldenTree(c.name, actual)) << c.name << ": " << c.program;
  }
}

TEST(SequenceGrammar, EmptyProgramsGiveNoRoot) {
  // An absent root with status 0 is a valid result, and code that uses the root has to allow for
  // it. It arises from blank or comment text, and also from a lone ";" and an empty block.
  for (const std::string program : {"", "  \n", "// only a comment", "/* a\n block */", ";", "{ }"}) {
    const auto parsed = parseProgram(program);
    EXPECT_EQ(parsed.status, 0) << program;
    EXPECT_FALSE(parsed.root) << program;
    EXPECT_FALSE(parsed.parseError) << program;
  }
}

TEST(SequenceGrammar, StringLiteralKeepsItsSourceText) {
  const auto parsed = parseProgram("x = L\"a\\n\";");
  ASSERT_EQ(parsed.status, 0);
  const std::string& literal = parsed.root->children[1]->name;
  // The escape is not translated: the text holds L, quote, a, backslash, n and quote, which makes
  // the six characters counted below.
  EXPECT_EQ(literal, "L\"a\\n\"");
  EXPECT_EQ(literal.size(), 6u);
}

TEST(SequenceGrammar, LexerMessagesDoNotStopTheParse) {
  // The stray character is reported and dropped, so the second statement reads as "y = 2;" and
  // both statements reach the tree.
  const auto parsed = parseProgram("x = 1;\ny = 2 $;\n");
  EXPECT_EQ(parsed.status, 0);
  ASSERT_TRUE(parsed.root);
  EXPECT_EQ(parsed.root->children.size(), 2u);
  EXPECT_EQ(parsed.messages, (std::vector<vextro::testing::FrontEndMessage>{{2, "Unexpected character"}}));
  // Only a receiver sets the flag for them.
  EXPECT_FALSE(parsed.parseError);
}

// The deepest trees the parser's stacks allow are built, cloned and released
// (recursively) without trouble.
TEST(SequenceGrammar, DeepestTreesAreBuiltClonedAndReleased) {
  constexpr int depth = 4990;
  std::string negations;
  for (int i = 0; i < depth; ++i) {
    // The space matters: without it two minus signs would be read as one decrement operator.
    negations += "- ";
  }
  const auto parsed = parseProgram("x = " + negations + "1;");
  ASSERT_EQ(parsed.status, 0);
  Expression::Ptr_t copy = Expression::clone(parsed.root);
  int levels = 0;
  // Starts at the right side of the assignment and follows the single operand of the nested
  // negations until the number, which is not a command node. The count shows that the clone has
  // the full depth.
  for (Expression::Ptr_t node = copy->children[1]; node->type == eCOMMAND; node = node->children[0]) {
    ++levels;
  }
  EXPECT_EQ(levels, depth);
}
