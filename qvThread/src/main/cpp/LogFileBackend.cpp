/*
 * Writes formatted log records to dated, numbered files in one directory and hands each closed
 * file to a Boost.Log file collector. consume drives the rest: it closes a file that the next
 * record would push past the limit, opens a new one on demand and appends the record. scanForFiles
 * belongs before the first record, because it sets the number from which new file names continue.
 * The class takes no lock, so its caller has to pass records one at a time.
 */
#include "LogFileBackend.hpp"

#include <boost/algorithm/string/replace.hpp>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vextro {
namespace logging {

int openLogFile(const boost::filesystem::path& file) {
  // O_NONBLOCK keeps a planted FIFO from blocking the open.
  const int fd =
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    return -1;
  }
  struct stat info {};
  // A FIFO that has a reader, or a device, still opens, so the type is checked on the descriptor
  // itself.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

namespace {

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      // An interrupted write has written nothing and is repeated; a short one goes on with the
      // rest.
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

} // namespace

LogFileBackend::LogFileBackend(boost::filesystem::path directory, std::string stem, uintmax_t rotationSize,
                               boost::shared_ptr<boost::log::sinks::file::collector> collector)
    : m_directory(std::move(directory)), m_stem(std::move(stem)), m_rotationSize(rotationSize),
      m_collector(std::move(collector)) {}

LogFileBackend::~LogFileBackend() {
  closeFile();
}

void LogFileBackend::scanForFiles() {
  if (!m_collector) {
    return;
  }
  // The stem is literal text inside the collector's name pattern.
  const std::string pattern = boost::replace_all_copy(m_stem, "%", "%%") + "_%Y%m%d_%5N.log";
  unsigned int next = 0;
  m_collector->scan_for_files(boost::log::sinks::file::scan_matching, m_directory / pattern, &next);
  m_counter = next;
}

bool LogFileBackend::openNextFile() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, "_%04d%02d%02d_%05u.log", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, m_counter);
  m_file = m_directory / (m_stem + suffix);
  m_fd = openLogFile(m_file);
  m_written = 0;
  if (m_fd < 0) {
    if (!m_openFailureReported) {
      m_openFailureReported = true;
      std::cerr << "Warning: Could not open log file " << m_file << "." << std::endl;
    }
    return false;
  }
  // The number advances only on success, so after a failed open the next record tries the same
  // number again.
  ++m_counter;
  return true;
}

void LogFileBackend::closeFile() {
  if (m_fd < 0) {
    return;
  }
  ::close(m_fd);
  // Marks the file as closed before the collector runs, so that the next record opens a new one
  // even if collecting fails.
  m_fd = -1;
  if (m_collector) {
    // A failed clean-up of old files must not reach the logging statement.
    try {
      m_collector->store_file(m_file);
    } catch (const std::exception& e) {
      std::cerr << "Warning: Could not collect log file " << m_file << ": " << e.what() << std::endl;
    }
  }
}

void LogFileBackend::consume(const boost::log::record_view&, const string_type& formatted) {
  const uintmax_t size = formatted.size() + 1;
  // With a limit of 102400 and 102000 bytes written, a record of 400 characters counts 401 with
  // its newline and starts a new file; one of 399 still fits.
  if (m_fd >= 0 && m_written > 0 && m_written + size > m_rotationSize) {
    closeFile();
  }
  if (m_fd < 0 && !openNextFile()) {
    return;
  }
  std::string line;
  line.reserve(size);
  line.append(formatted).push_back('\n');
  if (writeAll(m_fd, line.data(), line.size())) {
    m_written += size;
  }
}

} // namespace logging
} // namespace vextro
