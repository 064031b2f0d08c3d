// Sequencer programs as a user could type them, through the scanner and the
// parser. Besides running clean (no crash, no leak, whatever the nesting or
// the bytes), a parse either gives a tree and no error, or fails with the
// error flag set and no tree; no exception may leave it (a binary constant
// beyond 64 bits is a syntax error). A tree's clone must equal it.

#include "FrontEndTestSupport.hpp"
#include "FuzzTarget.hpp"

#include <cstdlib>
#include <string>

using namespace vextro;

namespace {

// Field by field and child by child; a dump would cost the square of the
// depth in indentation.
bool sameTree(const Expression::Ptr_t& a, const Expression::Ptr_t& b) {
  if (!a || !b) {
    return !a && !b;
  }
  if (a->type != b->type || a->role != b->role || a->line != b->line || a->value != b->value ||
      a->name != b->name || a->operatorType != b->operatorType || a->commandType != b->commandType ||
      a->varType != b->varType || a->direction != b->direction || a->children.size() != b->children.size()) {
    return false;
  }
  for (size_t i = 0; i < a->children.size(); ++i) {
    if (!sameTree(a->children[i], b->children[i])) {
      return false;
    }
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string program(reinterpret_cast<const char*>(data), size);
  const vextro::testing::ParseOutcome parsed = vextro::testing::parseProgram(program);
  const bool failed = parsed.status != 0;
  if ((parsed.status != 0 && parsed.status != 1 && parsed.status != 2) || parsed.parseError != failed ||
      (failed && (parsed.root || parsed.messages.empty()))) {
    std::abort();
  }
  if (!sameTree(Expression::clone(parsed.root), parsed.root)) {
    std::abort();
  }
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  for (const char* program : {
           "var a = 1, b;\nconst c = 0x1F + 0b101 * 010 - 1e3 / .5 % 1.e5;\nwave w[4];\n",
           "void f(var a, const b) { return; }\nvar g(string, wave w[]) { return g(1, \"a\", w[0]); }\n",
           "switch (s) { case 1: case 2: x; y; default: }\n",
           "if (a) if (b) x; else y;\nwhile (c); do { } while (c); for (;;) s; repeat (3) { break; continue; "
           "}\n",
           "for (var i = 0; i < 3; i++) { x[i] <<= 2; a = b = c ? d : e ? f : g; -x; ++x; x--; }\n",
           "x = L\"a\\n\"; y = 'c'; // comment */\n/* \"*/\" */ z = größe;\r\n",
           "x = 1 +;\n",
           "a.b;",
           "f(a b);",
           "x$y",
           "}",
           "x = ((((1));",
           "0b11111111111111111111111111111111111111111111111111111111111111111",
       }) {
    seeds.add(std::string(program));
  }
}
