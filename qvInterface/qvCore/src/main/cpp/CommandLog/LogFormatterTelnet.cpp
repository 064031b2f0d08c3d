/*
 * Writes the command log as plain text lines with a word for the command and spaces between the
 * parts. Nothing closes a command, so commandClose and moduleTail are empty. Lines about modules
 * begin with a hash sign and serve as notes, because the module texts of the Telnet column are
 * comments.
 */
#include "CommandLog/LogFormatters.hpp"

#include "CommandNames.hpp"

namespace vextro {

std::string LogFormatterTelnet::header() const {
  return "# Log sequence recorded on " + dateText() + "\n";
}

// The handle does not appear in this syntax. The flag is set as in the other formatters, though
// moduleTail here never reads it.
std::string LogFormatterTelnet::moduleStart(const std::string& handle, const std::string& moduleType) {
  m_readLoopHint = hasReadLoop(moduleType);
  return "# Starting module " + moduleType + " on " + dateText();
}

std::string LogFormatterTelnet::valueSeparator() const {
  return " ";
}

std::string LogFormatterTelnet::quote(const std::string& text) const {
  // Texts stay as they are; only a byte that would end the line or garble
  // the terminal is written as an escape, so every entry stays one command.
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Quotes and backslashes pass through unchanged, and no quote marks are put around the text.
    if (isControl(byte)) {
      out += hexEscape(byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string LogFormatterTelnet::commandName(uint32_t code) const {
  const CommandNames* names = findCommandNames(code);
  // Transaction rows have a null Telnet text and give the same result as an unknown code.
  return names != nullptr && names->telnet != nullptr ? names->telnet : "# unknown";
}

std::string LogFormatterTelnet::moduleCommandName(uint32_t moduleCode, const std::string&) const {
  const CommandNames* names = findModuleCommandNames(moduleCode);
  return names != nullptr ? names->telnet : "# module unknown";
}

// Table words such as set end without a space, so this one keeps the first argument apart.
std::string LogFormatterTelnet::argumentsOpen() const {
  return " ";
}

std::string LogFormatterTelnet::itemSeparator() const {
  return " ";
}

std::string LogFormatterTelnet::commandClose() const {
  return std::string();
}

std::string LogFormatterTelnet::moduleTail(uint32_t) const {
  return std::string();
}

std::string LogFormatterTelnet::complexValue(double real, double imaginary) const {
  return defaultNumber(real) + " + " + defaultNumber(imaginary) + "i";
}

} // namespace vextro
