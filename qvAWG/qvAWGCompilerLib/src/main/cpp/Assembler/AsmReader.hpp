#pragma once
// What the scanner and parser of assembler text share during one assembly:
// line and comment state, the instruction counter, the label table and the
// receiver of warnings (the assembler's error recorder). Nothing of it is
// shared between assemblies.

#include "Assembler/AsmExpression.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

struct AsmLabel {
  int32_t address;
  std::string name;
};

class AsmReader {
public:
  using WarningHandler = std::function<void(int64_t line, const std::string& text)>;

  explicit AsmReader(WarningHandler handler);

  /// Parses one line of text (line feeds end a line comment); the line's
  /// command, or null for an empty, comment or label line or a syntax error.
  std::shared_ptr<AsmExpression> parseLine(const std::string& text, int64_t lineNumber);

  /// A second definition of a name is reported; lookups find the first.
  void defineLabel(const std::string& name, int32_t address);
  /// The address of the first label of that name; -1 for none.
  int32_t labelAddress(const std::string& name) const;
  /// The first label at an address; null for none.
  const AsmLabel* labelAt(int32_t address) const;

  /// The command of a mnemonic (up to its first blank, any letter case) with
  /// the operands of the list; an unknown mnemonic is reported and gets -1.
  std::shared_ptr<AsmExpression> makeCommand(AsmExpression* arguments, const std::string& mnemonic);
  void reportWarning(const std::string& text) const { m_handler(line, text); }
  void reportWarning(int64_t atLine, const std::string& text) const { m_handler(atLine, text); }

  /// Keeps an identifier's text for the parse.
  const std::string* keepIdentifier(const char* text);

  int64_t line = 0;
  bool inBlockComment = false;
  bool inLineComment = false;
  int32_t instructionCounter = 0;
  /// The parsed line's command, handed from the grammar to parseLine.
  std::shared_ptr<AsmExpression> lineCommand;

private:
  std::vector<AsmLabel> m_labels;
  std::deque<std::string> m_identifiers;
  WarningHandler m_handler;
};

} // namespace vextro
