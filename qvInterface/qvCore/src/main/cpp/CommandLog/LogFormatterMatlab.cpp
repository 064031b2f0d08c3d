/*
 * Writes the command log as a MATLAB script in which calls go through the function qvDAQ. The
 * methods return pieces of a line: a name from the command tables, the separator after it, quoted
 * or numeric values, and the closing text. moduleStart also records whether the module suits a
 * read loop, and moduleTail uses that later, so the start has to come first.
 */
#include "CommandLog/LogFormatters.hpp"

#include "CommandNames.hpp"
#include "CommandLog/CommandLogCodes.hpp"

namespace vextro {

std::string LogFormatterMatlab::header() const {
  return "function duDudu(host, port)\n"
         "% Log sequence recorded on " +
         dateText() +
         "\n"
         "device_id = lower(qvDAQ('discoveryFind', dev));\n"
         "device_props = qvDAQ('discoveryGet', device_id);\n"
         "qvDAQ('connect', device_props.serveraddress, device_props.serverport, device_props.apilevel);\n";
}

std::string LogFormatterMatlab::moduleStart(const std::string& handle, const std::string& moduleType) {
  // One flag serves the formatter, not one per handle: the module started last decides what
  // moduleTail returns.
  m_readLoopHint = hasReadLoop(moduleType);
  return "% Starting module " + moduleType + " on " + dateText() + "\n" + handle + " = qvDAQ('" +
         moduleFunctionName(moduleType) + "');";
}

std::string LogFormatterMatlab::valueSeparator() const {
  return ", ";
}

// Doubles each single quote, so it's becomes 'it''s'. Square brackets are added only when a
// control byte was joined in; a lone line feed gives [char(10)].
std::string LogFormatterMatlab::quote(const std::string& text) const {
  // A MATLAB literal cannot hold a line end: control bytes are joined in as
  // char(n) between literal pieces, ['a' char(10) 'b'].
  std::string out;
  bool inLiteral = false;
  bool joined = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (isControl(byte)) {
      if (inLiteral) {
        out += "' ";
        // Closing the literal already added a space. Two control bytes in a row get theirs from
        // the branch below, as in 'a' char(13) char(10) 'b'.
        inLiteral = false;
      } else if (!out.empty()) {
        out += ' ';
      }
      out += "char(" + std::to_string(byte) + ")";
      joined = true;
      continue;
    }
    if (!inLiteral) {
      if (!out.empty()) {
        out += ' ';
      }
      out += '\'';
      inLiteral = true;
    }
    out += c;
    if (c == '\'') {
      out += '\'';
    }
  }
  if (out.empty()) {
    return "''";
  }
  if (inLiteral) {
    out += '\'';
  }
  return joined ? "[" + out + "]" : out;
}

std::string LogFormatterMatlab::commandName(uint32_t code) const {
  const CommandNames* names = findCommandNames(code);
  // The second null test is needed for the transaction rows, which exist but have no MATLAB text.
  return names != nullptr && names->matlab != nullptr ? names->matlab : "% Unknown command code for qvDAQ('nnn'";
}

std::string LogFormatterMatlab::moduleCommandName(uint32_t moduleCode, const std::string& handle) const {
  const CommandNames* names = findModuleCommandNames(moduleCode);
  return (names != nullptr ? names->matlab : "% Unknown command code for qvDAQ('nnn', ") + handle;
}

// Command names end at the closing quote and module names at the handle, so a comma has to come
// before the first argument.
std::string LogFormatterMatlab::argumentsOpen() const {
  return valueSeparator();
}

std::string LogFormatterMatlab::itemSeparator() const {
  return ", ";
}

std::string LogFormatterMatlab::commandClose() const {
  return ");";
}

std::string LogFormatterMatlab::moduleTail(uint32_t moduleCode) const {
  if (!m_readLoopHint || moduleCode != MODULE_EXECUTE) {
    return std::string();
  }
  // The text is no format string on this side, so both percent signs and the escaped \n reach the
  // script's fprintf unchanged.
  return "\n%result = [];"
         "\n%while ~qvDAQ('finished', h)"
         "\n  %pause(1);"
         "\n  %result = qvDAQ('read', h);"
         "\n  %fprintf('Progress %0.0f%%\\n', qvDAQ('progress', h) * 100);"
         "\n  % Using intermediate reads you can plot an ongoing function."
         "\n%end";
}

std::string LogFormatterMatlab::complexValue(double real, double imaginary) const {
  return defaultNumber(real) + " + " + defaultNumber(imaginary) + "i";
}

} // namespace vextro
