#pragma once
// Writes API calls as lines of script into a connection's command-log file.
// Each call names its command code; the writer logs it only when the
// suspension count is 0, the stream has not gone bad and the mask holds the
// code's highest set bit. The file's header goes in front of the first
// entry, once in the writer's life. Plain entries are flushed at once; a
// transaction list (beginList, list entries, LOG_TRANSACTION_END) forms one
// line that is flushed with its end. Logging raises nothing of its own.

#include "CommandLog/LogFormatter.hpp"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace vextro {

class CommandLogWriter {
public:
  /// Writes into `stream`; every entry's text is also left in `lastEntry`.
  /// Mask 0, Telnet syntax, header pending.
  CommandLogWriter(std::ostream& stream, std::string& lastEntry);
  CommandLogWriter(const CommandLogWriter&) = delete;
  CommandLogWriter& operator=(const CommandLogWriter&) = delete;

  /// 0 Telnet, 1 MATLAB, 2 Python, 3 .NET (CommandLogStyle); any other
  /// value logs an error and selects Telnet. Mask and header state stay.
  void setStyle(uint32_t style);
  void setMask(uint32_t mask) { m_mask = mask; }
  uint32_t mask() const { return m_mask; }
  /// While suspended (count above 0) nothing is written.
  void suspend() { ++m_suspendCount; }
  void resume() { --m_suspendCount; }
  const LogFormatter& formatter() const { return *m_formatter; }

  void logCommand(uint32_t code);
  void logPath(uint32_t code, const std::string& path);
  void logNumber(uint32_t code, int64_t number);
  /// Flags are written as a number with nine significant digits.
  void logPathFlags(uint32_t code, const std::string& path, uint32_t flags);
  void logInteger(uint32_t code, const std::string& path, int64_t value);
  /// Nine significant digits ("%.9g").
  void logDouble(uint32_t code, const std::string& path, double value);
  void logComplex(uint32_t code, const std::string& path, double real, double imaginary);
  void logString(uint32_t code, const std::string& path, const std::string& text);
  /// "vector_<element type>_<count>".
  void logVector(uint32_t code, const std::string& path, uint32_t elementType, uint64_t count);
  /// The duration as a 14-character fixed number with nine decimals.
  void logPoll(uint32_t code, double durationSeconds, uint32_t timeoutMilliseconds);
  /// A text value set.
  void logStringEntry(uint32_t code, const std::string& path, const std::string& text);
  /// A byte value set, written as the text of its bytes.
  void logBytesEntry(uint32_t code, const std::string& path, const std::vector<uint8_t>& bytes);

  /// Starts a list line (a transaction) with the code's name, unflushed.
  void beginList(uint32_t code);
  /// One [path, value] pair of the open list; pairs after the first go on
  /// a new line indented under the first.
  void logListInteger(uint32_t code, const std::string& path, int64_t value);
  void logListDouble(uint32_t code, const std::string& path, double value);
  void logListComplex(uint32_t code, const std::string& path, double real, double imaginary);
  void logListVector(uint32_t code, const std::string& path, uint32_t elementType, uint64_t count);
  void logListString(uint32_t code, const std::string& path, const std::string& text);

  /// Writes `text` as a line of its own under the suspension and stream
  /// rules but without a mask test (the header first, when pending and the
  /// mask is not 0).
  void writeLine(const std::string& text);

private:
  bool passes(uint32_t code) const;
  void writeHeaderIfPending();
  /// The pieces of a plain entry with a path and a value text.
  void writePathValue(uint32_t code, const std::string& path, const std::string& value);
  /// Moves `text` into the last entry and writes it as a flushed line.
  void writeEntry(std::string text);
  void writeListEntry(const std::string& path, const std::string& value);

  std::ostream& m_stream;
  std::string& m_lastEntry;
  uint32_t m_mask = 0;
  std::unique_ptr<LogFormatter> m_formatter;
  bool m_headerPending = true;
  uint32_t m_suspendCount = 0;
  bool m_listFirst = true;
};

} // namespace vextro
