#pragma once
// Parsing a program the way the compiler does, collecting the front end's
// messages, and a text dump of syntax trees for the tests of the front end.

#include "FrontEnd/Parser.hpp"
#include "FrontEnd/VarType.hpp"

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vextro {
namespace testing {

struct FrontEndMessage {
  int line;
  std::string text;
  bool operator==(const FrontEndMessage& other) const { return line == other.line && text == other.text; }
};

inline std::ostream& operator<<(std::ostream& out, const FrontEndMessage& message) {
  return out << message.line << ": " << message.text;
}

struct ParseOutcome {
  int status = -1;
  Expression::Ptr_t root;
  std::vector<FrontEndMessage> messages;
  bool parseError = false;
};

/// One scanner over the text, released however the parse ends.
class ScannerOverText {
public:
  explicit ScannerOverText(const std::string& text) {
    if (yylex_init(&m_scanner) != 0) {
      throw std::bad_alloc();
    }
    m_buffer = yy_scan_string(text.c_str(), m_scanner);
  }
  ~ScannerOverText() {
    yy_delete_buffer(m_buffer, m_scanner);
    yylex_destroy(m_scanner);
  }
  ScannerOverText(const ScannerOverText&) = delete;
  ScannerOverText& operator=(const ScannerOverText&) = delete;
  yyscan_t get() const { return m_scanner; }

private:
  yyscan_t m_scanner = nullptr;
  YY_BUFFER_STATE m_buffer = nullptr;
};

/// Resets the front end, parses with a receiver that only collects the
/// messages (it leaves the error flag to the parser), and wraps the root.
inline ParseOutcome parseProgram(const std::string& text) {
  ParseOutcome outcome;
  ScopedParserCallback receiver([&outcome](int line, const std::string& message) {
    outcome.messages.push_back({line, message});
  });
  resetParser();
  ScannerOverText scanner(text);
  Expression* root = nullptr;
  outcome.status = yyparse(&root, scanner.get());
  outcome.root.reset(root);
  outcome.parseError = parseErrorOccurred();
  return outcome;
}

inline void dumpExpression(std::ostream& out, const Expression::Ptr_t& node, int depth) {
  out << std::string(2 * static_cast<size_t>(depth), ' ');
  if (!node) {
    out << "(empty)\n";
    return;
  }
  out << expressionTypeToString(node->type);
  switch (node->type) {
  case eCOMMAND:
    out << ' ' << commandTypeToString(node->commandType);
    break;
  case eOPERATOR:
    out << " \"" << operatorToString(node->operatorType) << '"';
    break;
  case eVARIABLE:
    out << ' ' << node->name
        << (node->direction == DIRECTION_IN    ? " [IN]"
            : node->direction == DIRECTION_OUT ? " [OUT]"
                                               : " [INOUT]");
    break;
  case eVALUE:
    if (node->varType == VAR_TYPE_STRING) {
      out << ' ' << node->name;
    } else {
      out << ' ' << node->value;
    }
    break;
  default:
    break;
  }
  if (node->varType != VAR_TYPE_NOTYPE && !(node->type == eVALUE && node->varType == VAR_TYPE_STRING)) {
    out << " type " << varTypeToString(node->varType);
  }
  if (node->role != ROLE_NONE) {
    out << " role " << node->role;
  }
  out << " line " << node->line << '\n';
  for (const Expression::Ptr_t& child : node->children) {
    dumpExpression(out, child, depth + 1);
  }
}

/// One node per line, children indented below their parent; a shared
/// subtree appears at each place it is attached.
inline std::string dumpTree(const Expression::Ptr_t& root) {
  std::ostringstream out;
  dumpExpression(out, root, 0);
  return out.str();
}

} // namespace testing
} // namespace vextro
