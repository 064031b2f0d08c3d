/*
 * Parses assembler text line by line and keeps the labels of one assembly. parseLine sets up a
 * scanner for each line and passes the reader itself to scanner and parser as their shared state;
 * the command comes back through lineCommand. Labels and comment flags last from one line to the
 * next, and warnings go to the handler.
 */
#include "Assembler/AsmReader.hpp"

#include "Assembler/AsmScanner.hpp"
#include "CodeGen/OpcodeTable.hpp"
#include "Logger.hpp"

#include <boost/algorithm/string/case_conv.hpp>

#include <algorithm>
#include <climits>
#include <new>
#include <utility>
#include <vector>

namespace vextro {

// The braces fill the fields in declaration order, so a change to that order in AsmExpression must
// be followed in all three factories.
std::shared_ptr<AsmExpression> AsmExpression::value(int32_t number) {
  return std::make_shared<AsmExpression>(AsmExpression{Value, {}, -1, number, {}});
}

std::shared_ptr<AsmExpression> AsmExpression::reg(int32_t number) {
  return std::make_shared<AsmExpression>(AsmExpression{Reg, {}, -1, number, {}});
}

std::shared_ptr<AsmExpression> AsmExpression::label(const std::string& name) {
  return std::make_shared<AsmExpression>(AsmExpression{Name, name, -1, 0, {}});
}

AsmReader::AsmReader(WarningHandler handler) : m_handler(std::move(handler)) {}

std::shared_ptr<AsmExpression> AsmReader::parseLine(const std::string& text, int64_t lineNumber) {
  // Set before parsing, because reportWarning passes this number to the handler.
  line = lineNumber;
  lineCommand.reset();
  if (text.size() > static_cast<size_t>(INT_MAX)) {
    throw std::bad_alloc();
  }
  // The scanner reads a copy in place, NULs included.
  std::vector<char> scanned(text.begin(), text.end());
  // The scanner needs two NULs at the end of its buffer.
  scanned.resize(scanned.size() + 2, '\0');
  yyscan_t scanner = nullptr;
  if (asmyylex_init_extra(this, &scanner) != 0) {
    throw std::bad_alloc();
  }
  // Frees the buffer before the scanner it belongs to, also when parsing throws. It is declared
  // after the text copy and so is destroyed before it.
  struct ScannerRelease {
    yyscan_t scanner;
    YY_BUFFER_STATE buffer = nullptr;
    ~ScannerRelease() {
      if (buffer) {
        asmyy_delete_buffer(buffer, scanner);
      }
      asmyylex_destroy(scanner);
    }
  } release{scanner};
  release.buffer = asmyy_scan_text(scanned.data(), scanned.size(), scanner);
  if (asmyyparse(this, scanner) != 0) {
    QV_LOG(error) << "asmParser error";
    // Drops a command that was built before the syntax error was met.
    lineCommand.reset();
  }
  return std::exchange(lineCommand, nullptr);
}

void AsmReader::defineLabel(const std::string& name, int32_t address) {
  if (labelAddress(name) != -1) {
    reportWarning("label " + name + " defined more than once\n");
  }
  // A repeated name is entered as well, so labelAt can still find it at its own address.
  m_labels.push_back({address, name});
}

int32_t AsmReader::labelAddress(const std::string& name) const {
  const auto found = std::find_if(m_labels.begin(), m_labels.end(),
                                  [&name](const AsmLabel& label) { return label.name == name; });
  return found == m_labels.end() ? -1 : found->address;
}

const AsmLabel* AsmReader::labelAt(int32_t address) const {
  const auto found = std::find_if(m_labels.begin(), m_labels.end(),
                                  [address](const AsmLabel& label) { return label.address == address; });
  return found == m_labels.end() ? nullptr : &*found;
}

std::shared_ptr<AsmExpression> AsmReader::makeCommand(AsmExpression* arguments, const std::string& mnemonic) {
  auto command = std::make_shared<AsmExpression>();
  command->kind = AsmExpression::Cmd;
  if (arguments) {
    // Moves the operands out, leaving the argument list empty.
    command->children = std::move(arguments->children);
  }
  // Without a blank, find gives npos and the whole text is taken; "ADDI x" becomes "addi".
  const std::string word = boost::algorithm::to_lower_copy(mnemonic.substr(0, mnemonic.find(' ')));
  const auto found = opcodeTable.find(word);
  if (found == opcodeTable.end()) {
    reportWarning("unknown command: " + word);
  } else {
    command->opcode = static_cast<int32_t>(found->second);
  }
  return command;
}

const std::string* AsmReader::keepIdentifier(const char* text) {
  // A deque does not move its elements when it grows at the end, so pointers handed out earlier
  // stay valid; a vector would break them.
  m_identifiers.emplace_back(text);
  return &m_identifiers.back();
}

} // namespace vextro
