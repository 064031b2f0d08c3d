#pragma once
// Writes a file under a temporary name beside its path and renames it into
// place at the end, so that the path never holds a half-written file. The
// temporary file is removed unless committed.

#include <cstddef>
#include <string>

namespace vextro {

class FileReplacement {
public:
  /// Creates the temporary file (permissions as the umask leaves 0666);
  /// isOpen() tells whether that worked.
  explicit FileReplacement(const std::string& path);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  bool isOpen() const { return m_fd >= 0; }
  /// Appends the bytes; false on any write error.
  bool write(const void* data, size_t size);
  /// Appends that many zero bytes.
  bool pad(size_t size);
  /// Closes the file and renames it to the path; false if either fails.
  bool commit();

private:
  std::string m_path;
  std::string m_temporary;
  int m_fd = -1;
  bool m_committed = false;
};

} // namespace vextro
