#pragma once
// SaveFileBase: the output file of one node for the result-file writers.
// It knows the sequence directory a save writes into, names the files from
// the node path, opens them (making the directory first), moves on to the
// next file of a sequence and counts the bytes written.
//
//   directory / sequenceDirectory / nodeFileStem(nodePath, suffix)_00000.ext
//
// Writers write through write(), so the byte counts need no file-system
// calls. Opening and writing failures are QVAPIException, never a stream
// silently left failed.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace vextro {

class SaveFileBase {
public:
  /// Opens nothing and makes no directory; the sequence is 0.
  SaveFileBase(std::string nodePath, std::string directory, std::string name, std::string extension);
  /// Closes the current file; a failure to write it is logged.
  virtual ~SaveFileBase();
  SaveFileBase(const SaveFileBase&) = delete;
  SaveFileBase& operator=(const SaveFileBase&) = delete;

  /// Per-save bookkeeping hook of the writers; nothing here.
  virtual void reset();

  /// Starts sequence `sequence`: with the current number nothing changes
  /// (the save continues in the same file); otherwise the current file is
  /// closed and file index, byte and line counts start again at 0 in the
  /// sequence directory of the new number.
  void startTree(uint64_t sequence);
  /// Makes directory/sequenceDirectory with its parents, once per sequence;
  /// failures are createDirectories' QVException (status 0x8011).
  void ensureSequenceDirectory();
  /// Makes sure the current file (filePath("")) is open: truncating when
  /// truncate() is set (the writer's line count and last-value flag then
  /// start again), appending otherwise. A file that cannot be opened throws
  /// QVAPIException "Failed to open file '<path>': <reason>".
  void openFile(bool binary);
  /// Closes the current file and moves on to the next file index.
  void nextFile();
  /// Closes the current file, if one is open, recording its size. A file
  /// whose data could not be written throws QVAPIException
  /// "Failed to write file '<path>'.".
  void close();
  /// As close, without throwing: for leaving a write by an exception.
  void closeQuietly() noexcept;
  /// Runs `write`, then closes the current file; when `write` throws, the
  /// file is closed quietly and the exception goes on.
  void writeAndClose(const std::function<void()>& write);

  /// Appends bytes to the current file, which must be open.
  void write(const char* data, size_t size);
  void write(const std::string& text) { write(text.data(), text.size()); }
  bool isOpen() const { return m_stream.is_open(); }

  /// currentBytes = the write position of the open file.
  void updateSize();
  /// Bytes of the sequence's closed files plus the last measured size.
  uint64_t totalBytes() const { return m_closedBytes + m_currentBytes; }
  void resetByteCounters();

  /// Name of a file of this node with the current index, e.g.
  /// "dev8_demods_0_sample_header_00000.csv" for the suffix "_header".
  std::string fileName(const std::string& suffix) const;
  /// directory / sequenceDirectory / fileName(suffix).
  std::string filePath(const std::string& suffix) const;

  const std::string& nodePath() const { return m_nodePath; }
  const std::string& directory() const { return m_directory; }
  void setDirectory(const std::string& directory) { m_directory = directory; }
  const std::string& name() const { return m_name; }
  const std::string& extension() const { return m_extension; }
  uint64_t sequence() const { return m_sequence; }
  const std::string& sequenceDirectory() const { return m_sequenceDirectory; }
  uint64_t fileIndex() const { return m_fileIndex; }
  uint64_t closedBytes() const { return m_closedBytes; }
  uint64_t currentBytes() const { return m_currentBytes; }
  bool truncate() const { return m_truncate; }
  void setTruncate(bool truncate) { m_truncate = truncate; }

protected:
  /// Rows written to the current file; kept by the writers.
  uint64_t m_lineCount = 0;
  /// Writer's flag, cleared with every new file and sequence.
  bool m_lastValueWritten = false;

private:
  std::string m_nodePath;
  std::string m_directory;
  std::string m_name;
  std::string m_extension;
  uint64_t m_sequence = 0;
  uint64_t m_fileIndex = 0;
  std::string m_sequenceDirectory;
  uint64_t m_closedBytes = 0;
  uint64_t m_currentBytes = 0;
  bool m_directoryCreated = false;
  bool m_truncate = false;
  std::ofstream m_stream;
  std::string m_openPath;
  /// Write position of the open file: its size at opening plus the bytes
  /// written since.
  uint64_t m_position = 0;
};

} // namespace vextro
