#pragma once
// The text of CSV rows. Cells are joined by the separator; numbers take the
// C library's forms (floating point as "%.6g", or with 14 or 16 significant
// digits) with the locale's decimal point and are never grouped; texts are
// quoted as RFC 4180 asks when they hold the separator, a quote or a line
// end.

#include <charconv>
#include <cstdint>
#include <string>

namespace vextro {

/// The decimal point of the locale `localeName`; a locale the system does
/// not provide throws QVAPIException "Locale '<name>' is not available: <reason>".
char localeDecimalPoint(const std::string& localeName);

class CSVCells {
public:
  /// Appends to `out`; `separator` and `out` must outlive the object.
  CSVCells(std::string& out, const std::string& separator, char decimalPoint)
      : m_out(out), m_separator(separator), m_decimalPoint(decimalPoint) {}

  void u(uint64_t value) {
    next();
    appendInteger(value);
  }
  void i(int64_t value) {
    next();
    appendInteger(value);
  }
  /// Floating point with `precision` significant digits.
  void f(double value, int precision = 6);
  void t(const std::string& text);
  /// A cell holding nothing: only its separator shows.
  void empty() { next(); }
  /// Ends the row with a line feed; the next cell starts a new row.
  void endRow() {
    m_out += '\n';
    m_first = true;
  }

private:
  void next() {
    if (!m_first) {
      m_out += m_separator;
    }
    m_first = false;
  }
  template <class I> void appendInteger(I value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr);
  }

  std::string& m_out;
  const std::string& m_separator;
  const char m_decimalPoint;
  bool m_first = true;
};

} // namespace vextro
