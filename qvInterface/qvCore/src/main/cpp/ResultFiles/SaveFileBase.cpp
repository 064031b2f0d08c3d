/*
 * Manages the output file of one node: its path, its opening and closing, and the byte counts of
 * the current and finished files. startTree begins a new sequence directory, openFile creates that
 * directory on demand, and nextFile moves on to the next file index. m_position follows the open
 * stream, and close or updateSize copies it to m_currentBytes.
 */
#include "ResultFiles/SaveFileBase.hpp"

#include "Logger.hpp"
#include "ResultFiles/OutputFile.hpp"
#include "ResultFiles/SaveDirectories.hpp"
#include "ResultFiles/SaveNaming.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

namespace vextro {

SaveFileBase::SaveFileBase(std::string nodePath, std::string directory, std::string name,
                           std::string extension)
    : m_nodePath(std::move(nodePath)), m_directory(std::move(directory)), m_name(std::move(name)),
      m_extension(std::move(extension)), m_sequenceDirectory(sequenceDirectoryName(m_name, 0)) {}

SaveFileBase::~SaveFileBase() {
  try {
    // An exception must not leave the destructor, so a failed close is logged.
    close();
  } catch (const std::exception& e) {
    QV_LOG(error) << e.what();
  }
}

void SaveFileBase::reset() {}

void SaveFileBase::startTree(uint64_t sequence) {
  if (sequence == m_sequence) {
    return;
  }
  // Must precede the resets, because close stores the old file's size in m_currentBytes.
  close();
  m_sequence = sequence;
  m_closedBytes = 0;
  m_currentBytes = 0;
  m_fileIndex = 0;
  m_lineCount = 0;
  m_directoryCreated = false;
  m_lastValueWritten = false;
  m_sequenceDirectory = sequenceDirectoryName(m_name, m_sequence);
}

void SaveFileBase::ensureSequenceDirectory() {
  if (!m_directoryCreated) {
    createDirectories((boost::filesystem::path(m_directory) / m_sequenceDirectory).string());
    m_directoryCreated = true;
  }
}

void SaveFileBase::openFile(bool binary) {
  ensureSequenceDirectory();
  if (m_stream.is_open()) {
    return;
  }
  const std::string path = filePath("");
  std::ios_base::openmode mode = m_truncate ? std::ios_base::trunc : std::ios_base::app;
  if (binary) {
    mode |= std::ios_base::binary;
  }
  openOutputFile(m_stream, path, mode);
  m_openPath = path;
  if (m_truncate) {
    // The file starts empty again, so the writer starts it afresh.
    m_lineCount = 0;
    m_lastValueWritten = false;
  }
  boost::system::error_code ec;
  // Appending starts at the existing size, so the byte count covers earlier content too. An
  // unreadable size counts as 0.
  const uint64_t size = m_truncate ? 0 : boost::filesystem::file_size(path, ec);
  m_position = ec ? 0 : size;
}

void SaveFileBase::write(const char* data, size_t size) {
  m_stream.write(data, static_cast<std::streamsize>(size));
  m_position += size;
}

void SaveFileBase::close() {
  if (!m_stream.is_open()) {
    return;
  }
  // Stored before closing, which may throw.
  m_currentBytes = m_position;
  closeOutputFile(m_stream, m_openPath);
}

void SaveFileBase::closeQuietly() noexcept {
  try {
    close();
  } catch (const std::exception& e) {
    QV_LOG(error) << e.what();
  }
}

void SaveFileBase::writeAndClose(const std::function<void()>& write) {
  try {
    write();
  } catch (...) {
    // A second failure while closing is logged, so the caller receives the original exception.
    closeQuietly();
    throw;
  }
  // Outside the try block, so a failed close after a good write reaches the caller.
  close();
}

void SaveFileBase::nextFile() {
  close();
  // Needs the size close has just stored: 100 finished bytes and a file of 50 give 150.
  m_closedBytes += m_currentBytes;
  ++m_fileIndex;
  m_currentBytes = 0;
  m_lineCount = 0;
  m_lastValueWritten = false;
}

void SaveFileBase::updateSize() {
  if (m_stream.is_open()) {
    m_currentBytes = m_position;
  }
}

void SaveFileBase::resetByteCounters() {
  m_closedBytes = 0;
  m_currentBytes = 0;
}

std::string SaveFileBase::fileName(const std::string& suffix) const {
  return indexedFileName(nodeFileStem(m_nodePath, suffix), m_fileIndex, m_extension);
}

std::string SaveFileBase::filePath(const std::string& suffix) const {
  return (boost::filesystem::path(m_directory) / m_sequenceDirectory / fileName(suffix)).string();
}

} // namespace vextro
