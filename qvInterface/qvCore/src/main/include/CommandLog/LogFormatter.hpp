#pragma once
// The syntax of a command log: every text that differs between the Telnet,
// MATLAB, Python and .NET forms. CommandLogWriter assembles entries from
// these pieces. Texts handed to `quote` are escaped so that the script reads
// back the very bytes that were logged and no value can end a string early.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vextro {

class LogFormatter {
public:
  virtual ~LogFormatter() = default;

  /// The lines in front of the first entry; D is the local time.
  virtual std::string header() const = 0;
  /// A comment naming the module and the time, then (but in Telnet) the
  /// statement that creates it as `handle`. Sets readLoopHint from the type.
  virtual std::string moduleStart(const std::string& handle, const std::string& moduleType) = 0;
  virtual std::string emptyText() const { return std::string(); }
  virtual std::string valueSeparator() const = 0;
  /// A path or text as a literal of the syntax.
  virtual std::string quote(const std::string& text) const = 0;
  /// The start of the statement of a command code; codes without a name
  /// give the syntax's comment for unknown codes.
  virtual std::string commandName(uint32_t code) const = 0;
  virtual std::string moduleCommandName(uint32_t moduleCode, const std::string& handle) const = 0;
  virtual std::string argumentsOpen() const = 0;
  virtual std::string listEntryOpen() const { return "["; }
  virtual std::string listEntryClose() const { return "]"; }
  virtual std::string listIndent() const { return std::string(9, ' '); }
  virtual std::string itemSeparator() const = 0;
  virtual std::string commandClose() const = 0;
  /// A commented read loop after a module's execute while readLoopHint is
  /// set; otherwise empty.
  virtual std::string moduleTail(uint32_t moduleCode) const = 0;
  /// Both parts with six significant digits.
  virtual std::string complexValue(double real, double imaginary) const = 0;

  bool readLoopHint() const { return m_readLoopHint; }

  /// The API function that creates a module of the type ("record" for
  /// "trigger"); an unknown type is logged as a warning and gives "".
  static std::string moduleFunctionName(const std::string& moduleType);
  /// False for the module types that deliver no results to read.
  static bool hasReadLoop(const std::string& moduleType);

protected:
  /// The header's date text: local time, "%Y/%m/%d %H:%M:%S".
  static std::string dateText();
  /// Six significant digits, general form, as a stream writes a double.
  static std::string defaultNumber(double value);
  /// A backslash, "x" and two lower-case hex digits.
  static std::string hexEscape(unsigned char byte);
  /// How a syntax with backslash escapes writes what cannot stand as it is.
  struct BackslashEscapes {
    char quoteMark;
    /// The escape of a control byte, of a byte that is no UTF-8 and of the
    /// characters `escapesCharacter` names.
    std::string (*escape)(uint32_t codePoint);
    /// Characters beyond ASCII that must not stand as they are.
    bool (*escapesCharacter)(uint32_t codePoint);
  };
  /// `text` between quote marks; backslashes, quote marks, line feeds,
  /// carriage returns and tabs get their usual escapes.
  static std::string backslashQuote(const std::string& text, const BackslashEscapes& escapes);
  /// Bytes that no literal of the syntaxes holds as they are.
  static bool isControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

  bool m_readLoopHint = true;
};

} // namespace vextro
