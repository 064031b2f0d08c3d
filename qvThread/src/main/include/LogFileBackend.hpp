#pragma once
// Rotating text-file sink backend of the process logger. Files are named
// <stem>_YYYYMMDD_NNNNN.log (local date of opening, zero-padded counter) and
// are opened without following symbolic links, so a link planted under a
// predictable log directory cannot redirect the log into another file.

#include <boost/filesystem/path.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace vextro {
namespace logging {

/// Creates or truncates `file` for writing; refuses a symbolic link and
/// anything but a regular file. Returns the descriptor, or -1 with errno set.
int openLogFile(const boost::filesystem::path& file);

class LogFileBackend
    : public boost::log::sinks::basic_formatted_sink_backend<
          char, boost::log::sinks::combine_requirements<boost::log::sinks::synchronized_feeding,
                                                        boost::log::sinks::flushing>::type> {
public:
  /// Writes into `directory`; a file is closed and handed to `collector`
  /// before a record would take it past `rotationSize` bytes, and when the
  /// backend is destroyed. The first file is opened with the first record.
  LogFileBackend(boost::filesystem::path directory, std::string stem, uintmax_t rotationSize,
                 boost::shared_ptr<boost::log::sinks::file::collector> collector);
  ~LogFileBackend();
  LogFileBackend(const LogFileBackend&) = delete;
  LogFileBackend& operator=(const LogFileBackend&) = delete;

  /// Registers the matching files already in the directory with the
  /// collector and continues the counter after the highest one found.
  void scanForFiles();
  /// Counter of the next file to open.
  unsigned int fileCounter() const { return m_counter; }

  void consume(const boost::log::record_view& rec, const string_type& formatted);
  /// Records are written unbuffered; nothing to do.
  void flush() {}

private:
  bool openNextFile();
  void closeFile();

  boost::filesystem::path m_directory;
  std::string m_stem;
  uintmax_t m_rotationSize;
  boost::shared_ptr<boost::log::sinks::file::collector> m_collector;
  unsigned int m_counter = 0;
  int m_fd = -1;
  boost::filesystem::path m_file;
  uintmax_t m_written = 0;
  bool m_openFailureReported = false;
};

} // namespace logging
} // namespace vextro
