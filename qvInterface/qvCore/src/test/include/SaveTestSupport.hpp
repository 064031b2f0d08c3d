#pragma once
// Helpers of the save tests: a temporary directory per case and whole-file
// reads.

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace vextro {
namespace testing {

/// A fresh directory below the system's temporary directory, removed with
/// everything in it after the case.
class SaveDirTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("qvsave-%%%%-%%%%-%%%%");
    boost::filesystem::create_directories(m_dir);
  }
  void TearDown() override {
    boost::system::error_code ec;
    boost::filesystem::remove_all(m_dir, ec);
  }
  std::string dir() const { return m_dir.string(); }
  std::string path(const std::string& relative) const { return (m_dir / relative).string(); }

private:
  boost::filesystem::path m_dir;
};

/// Sets HOME for its lifetime and restores it after.
class ScopedHome {
public:
  explicit ScopedHome(const std::string& home) {
    if (const char* previous = std::getenv("HOME")) {
      m_previous = previous;
    }
    setenv("HOME", home.c_str(), 1);
  }
  ~ScopedHome() {
    if (m_previous) {
      setenv("HOME", m_previous->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

private:
  std::optional<std::string> m_previous;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace testing
} // namespace vextro
