/*
 * Turns numbers and text into the cells of a CSV row, with the decimal point of a chosen locale.
 */
#include "CSVInterface/CSVCells.hpp"

#include "QVException.hpp"

#include <algorithm>
#include <locale>
#include <stdexcept>

namespace vextro {

char localeDecimalPoint(const std::string& localeName) {
  try {
    return std::use_facet<std::numpunct<char>>(std::locale(localeName)).decimal_point();
  } catch (const std::runtime_error& e) {
    QV_THROW(QVAPIException("Locale '" + localeName + "' is not available: " + e.what()));
  }
}

void CSVCells::f(double value, int precision) {
  next();
  char buffer[64];
  // std::to_chars ignores the locale, so any point it writes is '.'; with ',' set, 0.5 becomes
  // 0,5.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
  if (m_decimalPoint != '.') {
    std::replace(buffer, result.ptr, '.', m_decimalPoint);
  }
  m_out.append(buffer, result.ptr);
}

void CSVCells::t(const std::string& text) {
  next();
  // A quote, line break or separator inside the text would split the cell, so a"b is written as
  // "a""b".
  const bool quote = text.find_first_of("\"\r\n") != std::string::npos ||
                     (!m_separator.empty() && text.find(m_separator) != std::string::npos);
  if (!quote) {
    m_out += text;
    return;
  }
  m_out += '"';
  for (const char c : text) {
    if (c == '"') {
      m_out += '"';
    }
    m_out += c;
  }
  m_out += '"';
}

} // namespace vextro
