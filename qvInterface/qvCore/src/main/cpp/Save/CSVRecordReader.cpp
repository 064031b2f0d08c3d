/*
 * Splits CSV text into records, one per call of next, which returns false once the text is used
 * up. The read position and line number persist between calls, so one reader makes a single pass
 * over its text.
 */
#include "Save/CSVRecordReader.hpp"

#include "QVException.hpp"

namespace vextro {

CSVRecordReader::CSVRecordReader(const std::string& text, std::string separator)
    : m_text(text), m_separator(std::move(separator)) {}

bool CSVRecordReader::next(std::vector<std::string>& cells) {
  cells.clear();
  if (m_position >= m_text.size()) {
    return false;
  }
  // Taken before the cells are read, because line breaks inside quotes move m_line on.
  m_recordLine = m_line;
  std::string cell;
  bool quoted = false;
  bool cellStart = true;
  while (m_position < m_text.size()) {
    const char c = m_text[m_position];
    if (quoted) {
      if (c == '"') {
        // A doubled quote inside quotes stands for one quote character.
        if (m_position + 1 < m_text.size() && m_text[m_position + 1] == '"') {
          cell += '"';
          m_position += 2;
          continue;
        }
        quoted = false;
      } else {
        m_line += c == '\n';
        cell += c;
      }
      ++m_position;
      continue;
    }
    if (c == '\n') {
      ++m_position;
      ++m_line;
      cells.push_back(cell);
      return true;
    }
    if (m_text.compare(m_position, m_separator.size(), m_separator) == 0) {
      cells.push_back(cell);
      cell.clear();
      m_position += m_separator.size();
      cellStart = true;
      continue;
    }
    // Quotes open a cell only at its start; later ones are ordinary characters.
    if (c == '"' && cellStart) {
      quoted = true;
    } else {
      cell += c;
    }
    cellStart = false;
    ++m_position;
  }
  if (quoted) {
    QV_THROW(QVException("a quoted cell is not closed"));
  }
  // Ends a last record that has no line break.
  cells.push_back(cell);
  return true;
}

} // namespace vextro
