#pragma once
// CSVFile: the CSV writer of one node path. Writes the node's data files
// (one row per sample, a few per wave, each file opening with its column
// header row) and, for multi-chunk nodes, chunk-header files with one row
// per chunk. A new data file begins after 1,048,576 lines or once the file
// has grown beyond 209,715,200 bytes; the chunk-header file follows the
// data file's index. Keeps the bookkeeping structure.xml reports: file
// names, chunk count and the sample count of every chunk.

#include "CSVInterface/CSVLayouts.hpp"
#include "CoreNode/qvDataChunk.hpp"
#include "ResultFiles/SaveFileBase.hpp"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace vextro {

/// The per-chunk fields of a chunk-header row (columns 2 to 10).
struct CSVChunkFields {
  uint64_t sampleCount;
  uint64_t lastTimestamp;
  bool fillHoles;
  uint64_t minDelta;
  bool dataLoss;
  bool blockLoss;
  bool rateChange;
  bool invalidDelta;
  uint64_t trigger;
};

class CSVFile : public SaveFileBase {
public:
  static constexpr uint64_t defaultMaxLines = 1048576;
  static constexpr uint64_t defaultMaxBytes = 209715200;

  /// Opens no file; separator "; " and "." as decimal point until set.
  CSVFile(const std::string& nodePath, const std::string& directory, const std::string& name);
  ~CSVFile() override;

  /// Starts the chunk count and chunk sizes that structure.xml reports anew.
  void reset() override;
  void setFormat(const std::string& separator, char decimalPoint);
  /// Line and byte limits of a data file (the defaults above).
  void setLimits(uint64_t maxLines, uint64_t maxBytes);

  /// Writes one sample (or wave) into the data file, which must be open:
  /// first a new data file when a limit is reached, then the column header
  /// row when the file has no line yet, then the sample's rows.
  template <class T> void writeSample(const T& sample, bool timestamped);
  /// Ends a chunk of `sampleCount` samples: records its size and counts it.
  void endChunk(uint64_t sampleCount);
  /// Writes the chunk-header row of the chunk being ended (before endChunk)
  /// into the chunk-header file, opening it when needed. `header` may be null.
  void writeChunkHeader(const CSVChunkFields& fields, const ChunkHeader* header);
  template <class T> void writeChunkHeader(uint64_t sampleCount, const qvDataChunk<T>& chunk);
  /// Closes the chunk-header file; a file that could not be written throws
  /// QVAPIException "Failed to write file '<path>'.".
  void closeHeaderFile();
  void closeHeaderFileQuietly() noexcept;

  bool lastValueWritten() const { return m_lastValueWritten; }
  void setLastValueWritten() { m_lastValueWritten = true; }

  /// Chunks written since the last reset.
  uint64_t chunkCount() const { return m_chunkIndex - m_chunkIndexAtReset; }
  /// Sample counts of those chunks, separated by blanks.
  std::string chunkSizeList() const;
  /// Names of every data file begun, separated by blanks.
  std::string dataFileList() const;
  /// Names of every chunk-header file begun, separated by blanks.
  std::string headerFileList() const;
  /// Data files of the current sequence.
  uint64_t fileCount() const { return fileIndex() + 1; }

private:
  void checkRollover();
  void openHeaderFile();

  std::ofstream m_headerStream;
  std::string m_headerPath;
  bool m_chunkHeaderNamesPending = true;
  std::string m_separator = "; ";
  char m_decimalPoint = '.';
  uint64_t m_maxLines = defaultMaxLines;
  uint64_t m_maxBytes = defaultMaxBytes;
  uint64_t m_chunkIndex = 0;
  uint64_t m_chunkIndexAtReset = 0;
  std::vector<uint64_t> m_chunkSizes;
  std::vector<std::string> m_dataFiles;
  std::vector<std::string> m_headerFiles;
  /// The rows of one sample, written in one piece.
  std::string m_rows;
};

template <class T> void CSVFile::writeSample(const T& sample, bool timestamped) {
  checkRollover();
  m_rows.clear();
  CSVCells cells(m_rows, m_separator, m_decimalPoint);
  if (m_lineCount == 0) {
    writeColumnHeader(cells, sample, timestamped);
    ++m_lineCount;
  }
  m_lineCount += writeRows(cells, m_chunkIndex, sample, timestamped);
  write(m_rows);
  updateSize();
}

template <class T> void CSVFile::writeChunkHeader(uint64_t sampleCount, const qvDataChunk<T>& chunk) {
  writeChunkHeader(CSVChunkFields{sampleCount, chunk.last_timestamp, chunk.fill_holes, chunk.min_delta,
                                  chunk.data_loss, chunk.block_loss, chunk.rate_change, chunk.invalid_delta,
                                  chunk.trigger},
                   chunk.header.get());
}

} // namespace vextro
