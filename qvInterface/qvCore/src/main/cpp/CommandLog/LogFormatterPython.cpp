/*
 * Writes the command log as a Python script that finds the device, opens a qvDAQServer and repeats
 * the logged calls on it. The table texts include the open parenthesis, so arguments can follow at
 * once and commandClose adds the matching one. As in the other script formatters, moduleStart
 * stores the flag that moduleTail reads later.
 */
#include "CommandLog/LogFormatters.hpp"

#include "CommandNames.hpp"
#include "CommandLog/CommandLogCodes.hpp"

namespace vextro {

std::string LogFormatterPython::header() const {
  // The import is commented out like the read loop of moduleTail, whose time.sleep call is what
  // needs it.
  return "#import time\n"
         "import vextro.qvPython as qv\n"
         "# Log sequence recorded on " +
         dateText() +
         "\n"
         "discovery = qv.qvDiscovery()\n"
         "device_id = discovery.find(dev)\n"
         "device_props = discovery.get(device_id)\n"
         "daq = qv.qvDAQServer(device_props['serveraddress'], device_props['serverport'], "
         "device_props['apilevel'])\n";
}

std::string LogFormatterPython::moduleStart(const std::string& handle, const std::string& moduleType) {
  m_readLoopHint = hasReadLoop(moduleType);
  return "# Starting module " + moduleType + " on " + dateText() + "\n" + handle + " = daq." +
         moduleFunctionName(moduleType) + "()";
}

std::string LogFormatterPython::valueSeparator() const {
  return ", ";
}

// No valid non-ASCII character is escaped, so the escape function receives single bytes only and
// the cast loses nothing. Python reads exactly two digits after \x, so a digit that follows in the
// text is not drawn into the escape.
std::string LogFormatterPython::quote(const std::string& text) const {
  static const BackslashEscapes escapes{
      '\'', [](uint32_t byte) { return hexEscape(static_cast<unsigned char>(byte)); },
      [](uint32_t) { return false; }};
  return backslashQuote(text, escapes);
}

std::string LogFormatterPython::commandName(uint32_t code) const {
  const CommandNames* names = findCommandNames(code);
  // No test for a null text, because every command row has a Python one. It may be empty:
  // LOG_TRANSACTION_SET adds no name, so its pair stands directly in the list opened by daq.set([.
  return names != nullptr ? names->python : "# Unknown command code " + std::to_string(code);
}

std::string LogFormatterPython::moduleCommandName(uint32_t moduleCode, const std::string& handle) const {
  const CommandNames* names = findModuleCommandNames(moduleCode);
  return names != nullptr ? handle + names->python : "# Unknown command code " + std::to_string(moduleCode);
}

std::string LogFormatterPython::argumentsOpen() const {
  return std::string();
}

std::string LogFormatterPython::itemSeparator() const {
  return ",";
}

std::string LogFormatterPython::commandClose() const {
  return ")";
}

std::string LogFormatterPython::moduleTail(uint32_t moduleCode) const {
  if (!m_readLoopHint || moduleCode != MODULE_EXECUTE) {
    return std::string();
  }
  return "\n#result = 0"
         "\n#while not h.finished():"
         "\n  #time.sleep(1);"
         "\n  #result = h.read()"
         "\n  #print \"Progress %.2f%%\\r\" %(h.progress() * 100)"
         "\n  # Using intermediate reads you can plot an ongoing function.";
}

// The sign of the imaginary part stays with its number: 1.5 and -2 give 1.5 + -2j.
std::string LogFormatterPython::complexValue(double real, double imaginary) const {
  return defaultNumber(real) + " + " + defaultNumber(imaginary) + "j";
}

} // namespace vextro
