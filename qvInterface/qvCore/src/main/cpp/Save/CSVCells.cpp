/*
 * Appends number and text cells to CSV output, calling next before each cell.
 */
#include "Save/CSVCells.hpp"

#include <algorithm>

namespace vextro {

void CSVCells::f(double value, int precision) {
  next();
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
  // to_chars ignores the locale and writes a point, so another decimal sign is put in afterwards.
  if (m_decimalPoint != '.') {
    std::replace(buffer, result.ptr, '.', m_decimalPoint);
  }
  m_out.append(buffer, result.ptr);
}

void CSVCells::t(const std::string& text) {
  next();
  const bool quote = text.find_first_of("\"\r\n") != std::string::npos ||
                     (!m_separator.empty() && text.find(m_separator) != std::string::npos);
  if (!quote) {
    m_out += text;
    return;
  }
  m_out += '"';
  for (const char c : text) {
    // Quotes inside a quoted cell are doubled: a"b becomes "a""b".
    if (c == '"') {
      m_out += '"';
    }
    m_out += c;
  }
  m_out += '"';
}

} // namespace vextro
