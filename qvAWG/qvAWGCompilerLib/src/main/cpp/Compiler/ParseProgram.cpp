#include "Compiler/Compiler.hpp"

#include "Compiler/CompilerExceptions.hpp"
#include "FrontEnd/Parser.hpp"

#include <cstring>
#include <sstream>
#include <vector>

namespace vextro {

namespace {

/// A scanner over one text, released however the parse ends (the parser may
/// throw out of a numeric literal or out of memory), or its setup fails.
class ProgramScanner {
public:
  explicit ProgramScanner(const std::string& text)
      : m_text(text.c_str(), text.c_str() + std::strlen(text.c_str())) {
    m_text.resize(m_text.size() + 2, '\0');
    if (yylex_init(&m_scanner) != 0) {
      throw CompilerException("Lexer error while parsing sequence");
    }
    try {
      m_buffer = yy_scan_text(m_text.data(), m_text.size(), m_scanner);
    } catch (...) {
      yylex_destroy(m_scanner);
      throw;
    }
  }
  ~ProgramScanner() {
    yy_delete_buffer(m_buffer, m_scanner);
    yylex_destroy(m_scanner);
  }
  ProgramScanner(const ProgramScanner&) = delete;
  ProgramScanner& operator=(const ProgramScanner&) = delete;

  yyscan_t get() const { return m_scanner; }

private:
  // The scanner reads it in place, up to the first NUL as yy_scan_string would.
  std::vector<char> m_text;
  yyscan_t m_scanner = nullptr;
  YY_BUFFER_STATE m_buffer = nullptr;
};

} // namespace

Expression::Ptr_t Compiler::parse(const std::string& source) {
  // The front end's messages reach this compiler during this parse only.
  ScopedParserCallback receiver([this](int line, const std::string& text) { reportParserError(line, text); });
  resetParser();
  Expression::Ptr_t tree;
  {
    ProgramScanner scanner(source);
    Expression* root = nullptr;
    yyparse(&root, scanner.get());
    tree.reset(root);
  }
  if (parseErrorOccurred()) {
    throw CompilerException("Syntax error while parsing sequence");
  }
  std::istringstream lines(source);
  for (std::string line; std::getline(lines, line);) {
    sourceLines.push_back(line);
  }
  return tree;
}

std::vector<int32_t> Compiler::lineNumberTable(int32_t base) const {
  std::vector<int32_t> table;
  int32_t address = 0;
  int32_t entryNumber = 1;
  for (const Asm& entry : instructions) {
    if (entry.instruction.command == COMMAND_EMPTY) {
      continue;
    }
    if (entry.instruction.command != COMMAND_LABEL) {
      table.insert(table.end(), {base + address, address, entryNumber, entry.line});
      ++address;
    }
    ++entryNumber;
  }
  return table;
}

} // namespace vextro
