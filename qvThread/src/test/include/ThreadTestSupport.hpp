#pragma once
// Small helpers shared by the qvThread tests: temporary directories, unique
// names and bounded waiting on conditions set by worker threads.

#include "TempDir.hpp"
#include "WaitFor.hpp"

#include <boost/filesystem.hpp>

#include <string>
#include <vector>

#include <unistd.h>

namespace vextro {
namespace testing {

/// Removes a path (file, directory tree or link) when it goes out of scope.
class RemoveAtEnd {
public:
  explicit RemoveAtEnd(boost::filesystem::path path) : m_path(std::move(path)) {}
  ~RemoveAtEnd() {
    boost::system::error_code ec;
    boost::filesystem::remove_all(m_path, ec);
  }
  RemoveAtEnd(const RemoveAtEnd&) = delete;
  RemoveAtEnd& operator=(const RemoveAtEnd&) = delete;

private:
  boost::filesystem::path m_path;
};

/// A name no other test process uses at the same time.
inline std::string uniqueName(const std::string& tag) {
  return "qvT" + tag + std::to_string(::getpid());
}

} // namespace testing
} // namespace vextro
