#pragma once
// Splits the text of a CSV data file into records of cells: cells are
// separated by the separator, records end with a line feed, and a cell in
// double quotes may hold the separator, line ends and doubled quotes.

#include <cstddef>
#include <string>
#include <vector>

namespace vextro {

class CSVRecordReader {
public:
  /// Reads `text`, which must outlive the reader.
  CSVRecordReader(const std::string& text, std::string separator);

  /// The next record into `cells`; false at the end of the text. A quote
  /// that is never closed throws QVException "a quoted cell is not closed".
  bool next(std::vector<std::string>& cells);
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
