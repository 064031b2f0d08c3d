#pragma once
// Splits the text of a CSV data file into records of cells: cells are
// separated by the separator, records end with a line feed, and a cell in
// double quotes may hold the separator, line ends and doubled quotes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vextro {

/// The cells of one record in one buffer: a row of many empty cells costs
/// four bytes a cell, not a string each.
class CSVRecord {
public:
  size_t size() const { return m_ends.size(); }
  std::string_view operator[](size_t index) const {
    const size_t begin = index == 0 ? 0 : m_ends[index - 1];
    return std::string_view(m_text).substr(begin, m_ends[index] - begin);
  }
  void clear() {
    m_text.clear();
    m_ends.clear();
  }
  void append(char c) { m_text += c; }
  /// Ends the cell being appended to. A record of more than 4 GiB throws
  /// QVException "a record is longer than 4 GiB".
  void endCell();

private:
  std::string m_text;
  std::vector<uint32_t> m_ends;
};

class CSVRecordReader {
public:
  /// Reads `text`, which must outlive the reader.
  CSVRecordReader(const std::string& text, std::string separator);

  /// The next record into `cells`; false at the end of the text. A quote
  /// that is never closed throws QVException "a quoted cell is not closed".
  bool next(CSVRecord& cells);
  /// Number of the line the last record began on, counting from 1.
  size_t line() const { return m_recordLine; }

private:
  const std::string& m_text;
  const std::string m_separator;
  size_t m_position = 0;
  size_t m_line = 1;
  size_t m_recordLine = 0;
};

} // namespace vextro
