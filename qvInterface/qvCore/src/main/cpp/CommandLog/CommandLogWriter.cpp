/*
 * Writes a log of commands as text in the syntax of a chosen style. A log method first asks passes
 * whether its code is enabled, then writes the header if that is still pending, and builds its
 * line from pieces of the current formatter, which setStyle replaces. Lists are written in steps:
 * beginList puts out the command name, and the logList calls append one entry each. The entry
 * written last is also kept in m_lastEntry.
 */
#include "CommandLog/CommandLogWriter.hpp"

#include "CommandLog/CommandLogCodes.hpp"
#include "CommandLog/LogFormatters.hpp"
#include "Logger.hpp"
#include "ValueFormat.hpp"

#include <locale>
#include <sstream>

namespace vextro {

namespace {

/// A number with nine significant digits in the general form ("%.9g").
std::string nineDigits(double value) {
  std::ostringstream text;
  // The stream would otherwise take the global locale, which may use a decimal comma or group
  // digits. 1234567890 comes out as 1.23456789e+09.
  text.imbue(std::locale::classic());
  text.precision(9);
  text << value;
  return text.str();
}

std::string vectorSummary(uint32_t elementType, uint64_t count) {
  static const char* const names[] = {"uint8", "uint16", "uint32", "uint64", "float", "double", "char"};
  // Types past the table give "unknown" instead of a read beyond it: type 5 with count 16 gives
  // vector_double_16, type 7 gives vector_unknown_16.
  const char* name = elementType < sizeof names / sizeof names[0] ? names[elementType] : "unknown";
  return std::string("vector_") + name + "_" + std::to_string(count);
}

/// The highest set bit of a code; the filter looks at nothing else.
uint32_t highestBit(uint32_t code) {
  // Zero is handled apart because __builtin_clz is undefined for it. 0x28 has 26 leading zeros, so
  // bit 5 is the highest and 0x20 is returned.
  return code == 0 ? 0 : uint32_t(1) << (31 - __builtin_clz(code));
}

} // namespace

CommandLogWriter::CommandLogWriter(std::ostream& stream, std::string& lastEntry)
    : m_stream(stream), m_lastEntry(lastEntry), m_formatter(std::make_unique<LogFormatterTelnet>()) {}

void CommandLogWriter::setStyle(uint32_t style) {
  switch (style) {
  case LOG_STYLE_MATLAB:
    m_formatter = std::make_unique<LogFormatterMatlab>();
    break;
  case LOG_STYLE_TELNET:
    m_formatter = std::make_unique<LogFormatterTelnet>();
    break;
  case LOG_STYLE_PYTHON:
    m_formatter = std::make_unique<LogFormatterPython>();
    break;
  case LOG_STYLE_NET:
    m_formatter = std::make_unique<LogFormatterNet>();
    break;
  default:
    QV_LOG(error) << "Unknown format type for logger. Will fall back to default.";
    m_formatter = std::make_unique<LogFormatterTelnet>();
  }
}

// Code 0 has no highest bit and never passes. For code 0x28 only 0x20 is looked up in m_mask, so a
// mask of 0x08 blocks it.
bool CommandLogWriter::passes(uint32_t code) const {
  const uint32_t bit = highestBit(code);
  return m_suspendCount == 0 && !m_stream.bad() && bit != 0 && (m_mask & bit) != 0;
}

void CommandLogWriter::writeHeaderIfPending() {
  // The mask test matters for writeLine, which does not ask passes: with an empty mask the header
  // stays pending for a later write.
  if (m_mask != 0 && m_headerPending) {
    m_stream << m_formatter->header() << '\n';
    m_headerPending = false;
  }
}

void CommandLogWriter::writeEntry(std::string text) {
  m_lastEntry = std::move(text);
  m_stream << m_lastEntry << '\n';
  // Flushing after each entry hands it on at once, so it does not wait in the buffer if the
  // program stops.
  m_stream.flush();
}

void CommandLogWriter::logCommand(uint32_t code) {
  if (!passes(code)) {
    return;
  }
  writeHeaderIfPending();
  writeEntry(m_formatter->commandName(code) + m_formatter->commandClose());
}

void CommandLogWriter::logPath(uint32_t code, const std::string& path) {
  if (!passes(code)) {
    return;
  }
  writeHeaderIfPending();
  writeEntry(m_formatter->commandName(code) + m_formatter->argumentsOpen() + m_formatter->quote(path) +
             m_formatter->commandClose());
}

void CommandLogWriter::logNumber(uint32_t code, int64_t number) {
  if (!passes(code)) {
    return;
  }
  writeHeaderIfPending();
  writeEntry(m_formatter->commandName(code) + m_formatter->argumentsOpen() + std::to_string(number) +
             m_formatter->commandClose());
}

void CommandLogWriter::writePathValue(uint32_t code, const std::string& path, const std::string& value) {
  writeHeaderIfPending();
  writeEntry(m_formatter->commandName(code) + m_formatter->argumentsOpen() + m_formatter->quote(path) +
             m_formatter->valueSeparator() + value + m_formatter->commandClose());
}

void CommandLogWriter::logPathFlags(uint32_t code, const std::string& path, uint32_t flags) {
  if (passes(code)) {
    // Flags share the nine-digit format, so values below 1e9 appear as plain integers.
    writePathValue(code, path, nineDigits(flags));
  }
}

void CommandLogWriter::logInteger(uint32_t code, const std::string& path, int64_t value) {
  if (passes(code)) {
    writePathValue(code, path, std::to_string(value));
  }
}

void CommandLogWriter::logDouble(uint32_t code, const std::string& path, double value) {
  if (passes(code)) {
    writePathValue(code, path, nineDigits(value));
  }
}

void CommandLogWriter::logComplex(uint32_t code, const std::string& path, double real, double imaginary) {
  if (passes(code)) {
    writePathValue(code, path, m_formatter->complexValue(real, imaginary));
  }
}

void CommandLogWriter::logString(uint32_t code, const std::string& path, const std::string& text) {
  if (passes(code)) {
    writePathValue(code, path, m_formatter->quote(text));
  }
}

void CommandLogWriter::logVector(uint32_t code, const std::string& path, uint32_t elementType, uint64_t count) {
  if (passes(code)) {
    writePathValue(code, path, vectorSummary(elementType, count));
  }
}

void CommandLogWriter::logPoll(uint32_t code, double durationSeconds, uint32_t timeoutMilliseconds) {
  if (!passes(code)) {
    return;
  }
  writeHeaderIfPending();
  writeEntry(m_formatter->commandName(code) + m_formatter->argumentsOpen() +
             formatValueWithUnit(false, "", 9, durationSeconds).number + m_formatter->valueSeparator() +
             std::to_string(timeoutMilliseconds) + m_formatter->commandClose());
}

void CommandLogWriter::logStringEntry(uint32_t code, const std::string& path, const std::string& text) {
  logString(code, path, text);
}

void CommandLogWriter::logBytesEntry(uint32_t code, const std::string& path, const std::vector<uint8_t>& bytes) {
  // The string has the length of the byte vector, zero bytes included, and goes through the filter
  // and quoting of logString.
  logString(code, path, std::string(bytes.begin(), bytes.end()));
}

void CommandLogWriter::beginList(uint32_t code) {
  if (!passes(code)) {
    return;
  }
  // Tells writeListEntry to leave out the separator before the first entry. Entries are filtered
  // by their own code, so they need one that passes whenever this one does, or the list would lose
  // its entries or its command name.
  m_listFirst = true;
  writeHeaderIfPending();
  m_stream << m_formatter->commandName(code);
}

void CommandLogWriter::writeListEntry(const std::string& path, const std::string& value) {
  std::string text;
  if (!m_listFirst) {
    // The separator goes before each entry but the first, since no call knows whether another
    // entry follows.
    text = m_formatter->valueSeparator() + "\n" + m_formatter->listIndent();
  }
  text += m_formatter->listEntryOpen() + m_formatter->quote(path) + m_formatter->valueSeparator() + value +
          m_formatter->listEntryClose();
  // m_lastEntry then holds this one entry with its leading separator, not the whole list. Unlike
  // writeEntry, this adds no line end and does not flush.
  m_lastEntry = std::move(text);
  m_stream << m_lastEntry;
  m_listFirst = false;
}

void CommandLogWriter::logListInteger(uint32_t code, const std::string& path, int64_t value) {
  if (passes(code)) {
    writeListEntry(path, std::to_string(value));
  }
}

void CommandLogWriter::logListDouble(uint32_t code, const std::string& path, double value) {
  if (passes(code)) {
    writeListEntry(path, nineDigits(value));
  }
}

void CommandLogWriter::logListComplex(uint32_t code, const std::string& path, double real, double imaginary) {
  if (passes(code)) {
    writeListEntry(path, m_formatter->complexValue(real, imaginary));
  }
}

void CommandLogWriter::logListVector(uint32_t code, const std::string& path, uint32_t elementType,
                                     uint64_t count) {
  if (passes(code)) {
    writeListEntry(path, vectorSummary(elementType, count));
  }
}

void CommandLogWriter::logListString(uint32_t code, const std::string& path, const std::string& text) {
  if (passes(code)) {
    writeListEntry(path, m_formatter->quote(text));
  }
}

void CommandLogWriter::writeLine(const std::string& text) {
  // Free text has no code, so the mask cannot block it; only a suspension or a bad stream does.
  if (m_suspendCount != 0 || m_stream.bad()) {
    return;
  }
  writeHeaderIfPending();
  writeEntry(text);
}

} // namespace vextro
