/*
 * Holds the parts that the script formatters share: module names, dates, numbers and the quoting
 * of texts with backslash escapes. The formatters of each syntax call these helpers while they
 * build their lines. Quoting is steered by a BackslashEscapes value, which supplies the quote
 * mark, the way to write an escape and the test for further characters to escape.
 */
#include "CommandLog/LogFormatter.hpp"

#include "Logger.hpp"
#include "TimeStampText.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/locale/utf.hpp>

#include <array>
#include <locale>
#include <sstream>

namespace vextro {

// Only trigger is renamed, to record; the listed types are also their function names. An unknown
// type logs a warning and gives an empty string, which callers insert as it is.
std::string LogFormatter::moduleFunctionName(const std::string& moduleType) {
  static const std::array<const char*, 12> sameName = {
      "sweep",          "zoomFFT",         "pllAdvisor",  "pidAdvisor",
      "precompensationAdvisor", "deviceSettings", "saveEngine", "awgModule",
      "impedanceModule", "multiDeviceSyncModule", "scopeModule", "dataAcquisitionModule"};
  if (moduleType == "trigger") {
    return "record";
  }
  for (const char* name : sameName) {
    if (moduleType == name) {
      return moduleType;
    }
  }
  QV_LOG(warning) << "Unknown module name for '" << moduleType << "'.";
  return std::string();
}

bool LogFormatter::hasReadLoop(const std::string& moduleType) {
  return moduleType != "awgModule" && moduleType != "multiDeviceSyncModule";
}

std::string LogFormatter::dateText() {
  return formatPosixTime(boost::posix_time::second_clock::local_time(), false);
}

// The classic locale keeps a global locale from putting in decimal commas or digit grouping.
// Default stream precision leaves six significant digits, so 0.123456789 becomes 0.123457.
std::string LogFormatter::defaultNumber(double value) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << value;
  return text.str();
}

// The high half of the byte picks the first digit and the low half the second, so 0x0a gives \x0a.
std::string LogFormatter::hexEscape(unsigned char byte) {
  static const char digits[] = "0123456789abcdef";
  return std::string{'\\', 'x', digits[byte >> 4], digits[byte & 0xF]};
}

std::string LogFormatter::backslashQuote(const std::string& text, const BackslashEscapes& escapes) {
  using traits = boost::locale::utf::utf_traits<char>;
  std::string out(1, escapes.quoteMark);
  for (auto cursor = text.begin(); cursor != text.end();) {
    const char c = *cursor;
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      const auto start = cursor;
      // decode moves the cursor past the bytes it read, so the start is kept for copying a valid
      // character whole or for stepping back.
      const uint32_t codePoint = traits::decode(cursor, text.end());
      if (codePoint == boost::locale::utf::illegal || codePoint == boost::locale::utf::incomplete) {
        // A byte that is no UTF-8 would make the script unreadable.
        out += escapes.escape(byte);
        // Only one byte is given up, and the next is examined afresh: the bytes C3 28 give \xc3
        // followed by a plain parenthesis.
        cursor = start + 1;
      } else if (escapes.escapesCharacter(codePoint)) {
        out += escapes.escape(codePoint);
      } else {
        out.append(start, cursor);
      }
      continue;
    }
    ++cursor;
    if (c == '\\' || c == escapes.quoteMark) {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (isControl(byte)) {
      out += escapes.escape(byte);
    } else {
      out += c;
    }
  }
  return out + escapes.quoteMark;
}

} // namespace vextro
