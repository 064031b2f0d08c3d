/*
 * Writes the command log as C# statements on a daq object and on module handles. Names come from
 * the .NET column of the command tables and already contain the open parenthesis, so argumentsOpen
 * adds nothing and commandClose ends the statement. moduleStart sets the read loop flag that
 * moduleTail consults when the module is executed.
 */
#include "CommandLog/LogFormatters.hpp"

#include "CommandNames.hpp"
#include "CommandLog/CommandLogCodes.hpp"

#include <cstdio>

namespace vextro {

namespace {

std::string unicodeEscape(uint32_t codePoint) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(codePoint));
  return text;
}

/// Characters that end a line inside a C# string literal.
bool isLineEnd(uint32_t codePoint) {
  return codePoint == 0x85 || codePoint == 0x2028 || codePoint == 0x2029;
}

} // namespace

std::string LogFormatterNet::header() const {
  return "qvDotNET daq = new qvDotNET();\n"
         "String device_id = daq.discoveryFind(dev);\n"
         "String interface_type = daq.discoveryGetValueS(device_id, \"connected\");\n"
         "String host = daq.discoveryGetValueS(device_id, \"serveraddress\");\n"
         "long port = daq.discoveryGetValueI(device_id, \"serverport\");\n"
         "long api = daq.discoveryGetValueI(device_id, \"apilevel\");\n"
         "daq.init(host, Convert.ToUInt16(port), (QVAPIVersion_enum)api);\n"
         "daq.connectDevice(device_id, interface_type, \"\");";
}

std::string LogFormatterNet::moduleStart(const std::string& handle, const std::string& moduleType) {
  m_readLoopHint = hasReadLoop(moduleType);
  std::string name;
  // The .NET method names of these three types differ from the shared ones: sweep starts as
  // daq.sweeper(). The trigger test must come before the fallback, which would give record.
  if (moduleType == "trigger") {
    name = "swTrigger";
  } else if (moduleType == "sweep") {
    name = "sweeper";
  } else if (moduleType == "zoomFFT") {
    name = "spectrum";
  } else {
    name = moduleFunctionName(moduleType);
  }
  return "// Starting module " + moduleType + " on " + dateText() + "\n" + handle + " = daq." + name + "()";
}

std::string LogFormatterNet::valueSeparator() const {
  return ", ";
}

std::string LogFormatterNet::quote(const std::string& text) const {
  // \x of C# takes up to four digits, so \u, which takes exactly four.
  static const BackslashEscapes escapes{'"', unicodeEscape, isLineEnd};
  return backslashQuote(text, escapes);
}

std::string LogFormatterNet::commandName(uint32_t code) const {
  const CommandNames* names = findCommandNames(code);
  // Transaction codes have a row but a null .NET text, so they also end up as a comment line with
  // their number.
  return names != nullptr && names->net != nullptr ? names->net : "// Unknown command code " + std::to_string(code);
}

std::string LogFormatterNet::moduleCommandName(uint32_t moduleCode, const std::string& handle) const {
  const CommandNames* names = findModuleCommandNames(moduleCode);
  // The handle is left out for an unknown code, so the line begins with the comment mark.
  return names != nullptr ? handle + names->net : "// Unknown command code " + std::to_string(moduleCode);
}

std::string LogFormatterNet::argumentsOpen() const {
  return std::string();
}

std::string LogFormatterNet::itemSeparator() const {
  return ",";
}

std::string LogFormatterNet::commandClose() const {
  return ");";
}

std::string LogFormatterNet::moduleTail(uint32_t moduleCode) const {
  // The loop is offered only after execute, and only if the last started module has one. It is
  // commented out and uses the fixed name h, not the real handle.
  if (!m_readLoopHint || moduleCode != MODULE_EXECUTE) {
    return std::string();
  }
  return "\n// while (!h.finished())"
         "\n// {"
         "\n//   System.Threading.Thread.Sleep(100);"
         "\n//   double progress = h.progress() * 100;"
         "\n//   System.Diagnostics.Trace.WriteLine(progress, \"Progress\");"
         "\n//   // Using intermediate reads you can plot an ongoing function."
         "\n// }";
}

// C# has no literal for complex numbers, so a constructor call is written: 1.5 and -2 give new
// Complex(1.5, -2).
std::string LogFormatterNet::complexValue(double real, double imaginary) const {
  return "new Complex(" + defaultNumber(real) + ", " + defaultNumber(imaginary) + ")";
}

} // namespace vextro
