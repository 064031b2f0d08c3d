/*
 * Creates a new hidden file in the target's own directory, writes through its raw descriptor and
 * leaves the switch to the final name to commit. Callers check isOpen before they write, and after
 * a failed commit the destructor still removes the temporary file.
 */
#include "FileReplacement.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace vextro {

FileReplacement::FileReplacement(const std::string& path) : m_path(path) {
  const boost::filesystem::path target(path);
  // A name taken by another writer at the same moment is tried again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string name =
        "." + target.filename().string() + boost::filesystem::unique_path(".%%%%%%%%.tmp").string();
    const std::string temporary = (target.parent_path() / name).string();
    // O_EXCL makes an existing name fail with EEXIST instead of opening somebody else's file.
    m_fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (m_fd >= 0) {
      m_temporary = temporary;
      return;
    }
    // Other errors end the attempts with m_fd at -1 and m_temporary empty, so the destructor has
    // nothing to undo.
    if (errno != EEXIST) {
      return;
    }
  }
}

FileReplacement::~FileReplacement() {
  if (m_fd >= 0) {
    ::close(m_fd);
  }
  if (!m_committed && !m_temporary.empty()) {
    ::unlink(m_temporary.c_str());
  }
}

bool FileReplacement::write(const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(m_fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    // The system may take fewer bytes than asked for, so the loop goes on behind the part already
    // written.
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool FileReplacement::pad(size_t size) {
  static const char zeros[256] = {};
  while (size > 0) {
    // A pad of 600 goes out as 256, 256 and 88 bytes.
    const size_t piece = size < sizeof(zeros) ? size : sizeof(zeros);
    if (!write(zeros, piece)) {
      return false;
    }
    size -= piece;
  }
  return true;
}

bool FileReplacement::commit() {
  const int fd = m_fd;
  // Cleared before the close, so that the destructor does not close the same descriptor again.
  m_fd = -1;
  if (::close(fd) != 0 || std::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
    return false;
  }
  m_committed = true;
  return true;
}

} // namespace vextro
