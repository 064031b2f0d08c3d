#pragma once
// A fresh directory for the files of one test, and reading them back.

#include <boost/filesystem.hpp>

#include <fstream>
#include <iterator>
#include <string>

#include <stdlib.h>

namespace vextro {
namespace testing {

/// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
public:
  TempDir() {
    char pattern[] = "/tmp/qv-test-XXXXXX";
    m_path = ::mkdtemp(pattern);
  }
  ~TempDir() {
    boost::system::error_code ec;
    boost::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const boost::filesystem::path& path() const { return m_path; }

private:
  boost::filesystem::path m_path;
};

/// The bytes of a file; empty when it cannot be read.
inline std::string fileContents(const boost::filesystem::path& file) {
  std::ifstream in(file.string(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace testing
} // namespace vextro
