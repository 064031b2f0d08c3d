/*
 * Manages the output files of one node: the data file, the companion "_header" file with a row per
 * chunk, and the switch to a new pair when a limit is reached. checkRollover closes the header
 * file and opens the next data file; the header file itself is opened by the next
 * writeChunkHeader. endChunk records the sample count and moves the chunk number on, so the
 * chunk's header row has to be written before it. The lists of chunk sizes and file names are
 * returned as text joined by spaces.
 */
#include "CSVInterface/CSVFile.hpp"

#include "HtmlText.hpp"
#include "Logger.hpp"
#include "ResultFiles/GridFieldNames.hpp"
#include "ResultFiles/OutputFile.hpp"

namespace vextro {

namespace {

// These 36 names must keep the order of the cells in writeChunkHeader: the first ten come from
// CSVChunkFields, the other 26 from headerCells.
const char* const chunkHeaderNames[] = {"chunk_number",        "chunk_size",
                                        "last_timestamp",      "fill_holes",
                                        "min_delta",           "data_loss",
                                        "block_loss",          "rate_change",
                                        "invalid_delta",       "trigger",
                                        "system_time",         "created_timestamp",
                                        "changed_timestamp",   "flags",
                                        "module_flags",        "chunk_size_bytes",
                                        "history_name",        "history_status",
                                        "history_group_index", "history_color",
                                        "history_active_row",  "sw-trigger_number",
                                        "grid_columns",        "grid_rows",
                                        "grid_reserved",       "grid_mode",
                                        "grid_operation",      "grid_direction",
                                        "grid_repetitions",    "grid_col_delta",
                                        "grid_col_offset",     "grid_row_delta",
                                        "grid_row_offset",     "grid_bandwidth",
                                        "grid_center",         "grid_nenbw"};

// Writes columns 11 to 36. A cell added or removed here also needs a change in chunkHeaderNames
// and in the range of empty cells in writeChunkHeader.
void headerCells(CSVCells& cells, const ChunkHeader& header) {
  cells.u(header.systemtime);
  cells.u(header.createdtimestamp);
  cells.u(header.changedtimestamp);
  cells.u(header.flags);
  cells.u(header.moduleflags);
  cells.u(header.chunksizebytes);
  // Decoding changes the string in place, so it works on a copy and leaves the caller's header as
  // it was.
  std::string name = header.name;
  decodeHtmlNumericEntities(name);
  cells.t(name);
  cells.u(header.status);
  cells.u(header.groupindex);
  cells.u(header.color);
  cells.u(header.activerow);
  cells.u(header.triggernumber);
  cells.u(header.gridcols);
  cells.u(header.gridrows);
  cells.u(header.gridreserved);
  cells.t(gridModeName(header.gridmode));
  cells.t(gridOperationName(header.gridoperation));
  cells.t(gridDirectionName(header.griddirection));
  cells.u(header.gridrepetitions);
  cells.f(header.gridcoldelta);
  cells.f(header.gridcoloffset);
  cells.f(header.gridrowdelta);
  cells.f(header.gridrowoffset);
  cells.f(header.bandwidth);
  cells.f(header.center);
  cells.f(header.nenbw);
}

template <class T> std::string joined(const std::vector<T>& values) {
  std::string text;
  for (const T& value : values) {
    // The space goes before every value but the first, so sizes 100 and 250 give "100 250" and an
    // empty list gives an empty text.
    if (!text.empty()) {
      text += ' ';
    }
    if constexpr (std::is_same<T, std::string>::value) {
      text += value;
    } else {
      text += std::to_string(value);
    }
  }
  return text;
}

} // namespace

CSVFile::CSVFile(const std::string& nodePath, const std::string& directory, const std::string& name)
    : SaveFileBase(nodePath, directory, name, "csv") {
  m_dataFiles.push_back(fileName(""));
}

CSVFile::~CSVFile() {
  closeHeaderFileQuietly();
}

// Forgets the chunk sizes but not the chunk index, so numbering runs on; m_chunkIndexAtReset keeps
// the number at which the new section starts.
void CSVFile::reset() {
  m_chunkIndexAtReset = m_chunkIndex;
  m_chunkSizes.clear();
}

void CSVFile::setFormat(const std::string& separator, char decimalPoint) {
  m_separator = separator;
  m_decimalPoint = decimalPoint;
}

void CSVFile::setLimits(uint64_t maxLines, uint64_t maxBytes) {
  m_maxLines = maxLines;
  m_maxBytes = maxBytes;
}

void CSVFile::checkRollover() {
  // The limits differ at the edge: a line count equal to m_maxLines starts a new file, while a
  // byte count equal to m_maxBytes does not.
  if (m_lineCount < m_maxLines && currentBytes() <= m_maxBytes) {
    return;
  }
  // openHeaderFile returns early while the stream is open, so without this close the next chunk
  // headers would still go to the old file.
  closeHeaderFile();
  m_chunkHeaderNamesPending = true;
  nextFile();
  openFile(false);
  // The name is taken after nextFile, so that the list gets the new file and not the one just
  // left.
  m_dataFiles.push_back(fileName(""));
}

void CSVFile::endChunk(uint64_t sampleCount) {
  m_chunkSizes.push_back(sampleCount);
  ++m_chunkIndex;
}

void CSVFile::openHeaderFile() {
  if (m_headerStream.is_open()) {
    return;
  }
  m_headerPath = filePath("_header");
  openOutputFile(m_headerStream, m_headerPath, truncate() ? std::ios_base::trunc : std::ios_base::app);
}

void CSVFile::writeChunkHeader(const CSVChunkFields& fields, const ChunkHeader* header) {
  openHeaderFile();
  m_rows.clear();
  CSVCells cells(m_rows, m_separator, m_decimalPoint);
  // The names are written once per header file, and the file is listed at the same moment, so a
  // header file enters the list only when a chunk header is written.
  if (m_chunkHeaderNamesPending) {
    m_headerFiles.push_back(fileName("_header"));
    for (const char* name : chunkHeaderNames) {
      cells.t(name);
    }
    cells.endRow();
    m_chunkHeaderNamesPending = false;
  }
  cells.u(m_chunkIndex);
  cells.u(fields.sampleCount);
  cells.u(fields.lastTimestamp);
  cells.u(fields.fillHoles);
  cells.u(fields.minDelta);
  cells.u(fields.dataLoss);
  cells.u(fields.blockLoss);
  cells.u(fields.rateChange);
  cells.u(fields.invalidDelta);
  cells.u(fields.trigger);
  if (header != nullptr) {
    headerCells(cells, *header);
  } else {
    // Without a ChunkHeader the 26 remaining columns stay empty, which keeps the row as wide as
    // the names.
    for (int column = 11; column <= 36; ++column) {
      cells.empty();
    }
  }
  cells.endRow();
  m_headerStream.write(m_rows.data(), static_cast<std::streamsize>(m_rows.size()));
}

void CSVFile::closeHeaderFile() {
  closeOutputFile(m_headerStream, m_headerPath);
}

// For the destructor, where an exception that got out would end the program; the error is logged
// instead.
void CSVFile::closeHeaderFileQuietly() noexcept {
  try {
    closeHeaderFile();
  } catch (const std::exception& e) {
    QV_LOG(error) << e.what();
  }
}

std::string CSVFile::chunkSizeList() const {
  return joined(m_chunkSizes);
}

std::string CSVFile::dataFileList() const {
  return joined(m_dataFiles);
}

std::string CSVFile::headerFileList() const {
  return joined(m_headerFiles);
}

} // namespace vextro
