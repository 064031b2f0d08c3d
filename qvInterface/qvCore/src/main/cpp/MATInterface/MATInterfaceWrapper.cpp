/*
 * Saves a node tree as one MAT file per call, inside a directory numbered by the current index.
 * The save method converts and sizes the tree, opens the file and hands the descriptor to
 * writeFile, which streams the header and the elements through FileSink. The stream works on its
 * own copy of the sink, so the byte count and the errno travel back through pointers to locals of
 * writeFile. File and byte counts run on from save to save until startTree brings a different
 * index.
 */
#include "MATInterface/MATInterfaceWrapper.hpp"

#include "MATInterface/MATNodeTree.hpp"
#include "QVException.hpp"
#include "ResultFiles/SaveNaming.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/stream.hpp>

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace vextro {

const char* const matHeaderText = "MATLAB 5.0 MAT-file, Created by duDUDU";

namespace {

/// A large save goes out in few large writes.
constexpr std::streamsize writeBufferSize = 1 << 20;

std::string fileHeader() {
  std::string header(matHeaderText);
  header.resize(124, ' ');
  // The explicit length 4 is needed because the first byte is zero, which would otherwise end the
  // literal. With the text padded to 124 bytes the header comes to 128.
  return header + std::string("\x00\x01IM", 4);
}

[[noreturn]] void throwWriteFailure(const std::string& path, int error) {
  QV_THROW(
      QVAPIException("Failed to write file '" + path + "': " + std::system_category().message(error) + "."));
}

/// The open file: counts what it writes and keeps the error of a failed write.
class FileSink {
public:
  using char_type = char;
  using category = boost::iostreams::sink_tag;

  FileSink(int fd, uint64_t& written, int& error) : m_fd(fd), m_written(&written), m_error(&error) {}

  std::streamsize write(const char* data, std::streamsize size) {
    for (std::streamsize done = 0; done < size;) {
      const ssize_t n = ::write(m_fd, data + done, static_cast<size_t>(size - done));
      if (n < 0 && errno == EINTR) {
        continue;
      }
      // A write that returns 0 sets no errno and would loop forever, so it is reported as EIO.
      if (n <= 0) {
        *m_error = n < 0 ? errno : EIO;
        throw std::ios_base::failure("write");
      }
      done += n;
      *m_written += static_cast<uint64_t>(n);
    }
    return size;
  }

private:
  int m_fd;
  uint64_t* m_written;
  int* m_error;
};

/// Writes header and content through a large buffer and closes the file;
/// returns its size.
uint64_t writeFile(int fd, const std::string& path, const MATBase& root) {
  struct Descriptor {
    int fd;
    ~Descriptor() {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  } file{fd};
  uint64_t written = 0;
  int error = 0;
  {
    // The inner scope destroys the stream, and with it the buffer, before the descriptor is closed
    // below.
    boost::iostreams::stream<FileSink> out(FileSink(fd, written, error), writeBufferSize);
    const std::string header = fileHeader();
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    root.writeTopLevel(out);
    out.flush();
    // The stream turns the exception of FileSink into a bad state, so the failure is found here
    // and its cause is taken from error.
    if (!out) {
      throwWriteFailure(path, error);
    }
  }
  // Disarms the destructor, which would otherwise close the same descriptor twice.
  file.fd = -1;
  if (::close(fd) != 0) {
    throwWriteFailure(path, errno);
  }
  return written;
}

} // namespace

MATInterfaceWrapper::MATInterfaceWrapper(const std::string& directory, const std::string& baseName,
                                         uint64_t directoryIndex)
    : m_directory(directory), m_baseName(baseName), m_directoryIndex(directoryIndex) {}

void MATInterfaceWrapper::startTree(uint64_t directoryIndex) {
  // A repeated index continues the numbering; m_savedBytes keeps its last total in either case.
  if (directoryIndex != m_directoryIndex) {
    m_fileCount = 0;
    m_byteCount = 0;
  }
  m_directoryIndex = directoryIndex;
}

void MATInterfaceWrapper::save(const CoreNodeTree& tree) {
  const std::string directory = m_directory + "/" + sequenceDirectoryName(m_baseName, m_directoryIndex);
  boost::filesystem::create_directories(directory);
  const std::string path = directory + "/" + indexedFileName(writerBaseName(m_baseName), m_fileCount, "mat");

  // The whole tree is built and sized before the file is touched, so a
  // tree that cannot be converted leaves no file behind.
  MATBase::Ptr_t root = coreNodeTreeToMat(tree);
  root->clearNestedNames(0);
  root->updateSizes();

  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    QV_THROW(
        QVAPIException("Failed to open file '" + path + "': " + std::system_category().message(errno) + "."));
  }
  uint64_t size = 0;
  try {
    size = writeFile(fd, path, *root);
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
  // Reached after a complete write, so a failed save leaves the counts alone and the next one
  // reuses its file name.
  ++m_fileCount;
  m_byteCount += size;
  m_savedBytes = m_byteCount;
}

} // namespace vextro
