/*
 * Splits CSV text into records, one per call of next, with the quoting of the cells removed. A
 * CSVRecord keeps the text of its cells in one string plus the end offset of each, so next has to
 * close each cell with endCell.
 */
#include "CSVInterface/CSVRecordReader.hpp"

#include "QVException.hpp"

namespace vextro {

void CSVRecord::endCell() {
  if (m_text.size() > UINT32_MAX) {
    QV_THROW(QVException("a record is longer than 4 GiB"));
  }
  m_ends.push_back(static_cast<uint32_t>(m_text.size()));
}

CSVRecordReader::CSVRecordReader(const std::string& text, std::string separator)
    : m_text(text), m_separator(std::move(separator)) {}

bool CSVRecordReader::next(CSVRecord& cells) {
  cells.clear();
  if (m_position >= m_text.size()) {
    return false;
  }
  m_recordLine = m_line;
  bool quoted = false;
  bool cellStart = true;
  while (m_position < m_text.size()) {
    const char c = m_text[m_position];
    if (quoted) {
      if (c == '"') {
        // Two quotes inside a quoted cell stand for one: "b;""c" reads as b;"c.
        if (m_position + 1 < m_text.size() && m_text[m_position + 1] == '"') {
          cells.append('"');
          m_position += 2;
          continue;
        }
        quoted = false;
      } else {
        m_line += c == '\n';
        cells.append(c);
      }
      ++m_position;
      continue;
    }
    if (c == '\n') {
      ++m_position;
      ++m_line;
      cells.endCell();
      return true;
    }
    if (m_text.compare(m_position, m_separator.size(), m_separator) == 0) {
      cells.endCell();
      m_position += m_separator.size();
      cellStart = true;
      continue;
    }
    // A quote opens quoting only as the first character of a cell; later on it is plain text.
    if (c == '"' && cellStart) {
      quoted = true;
    } else {
      cells.append(c);
    }
    cellStart = false;
    ++m_position;
  }
  if (quoted) {
    QV_THROW(QVException("a quoted cell is not closed"));
  }
  cells.endCell();
  return true;
}

} // namespace vextro
