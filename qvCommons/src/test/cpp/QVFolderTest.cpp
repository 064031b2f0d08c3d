/*
 * Checks where directories are looked up: in HOME, in the user database if HOME is unset or empty,
 * and beside the running program. It also checks the module base directory built on the home
 * directory. HOME belongs to the whole process, so each test runs in a fixture that puts it back
 * afterwards. The expected database entry is read with getent, independently of the code under
 * test.
 */
#include "QVFolder.hpp"
#include "ModuleBaseDirectory.hpp"

#include "QVException.hpp"

#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

using namespace vextro;

namespace {

// Restores HOME whatever a case does to it.
class HomeTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (const char* home = std::getenv("HOME")) {
      m_saved = home;
    }
  }
  void TearDown() override {
    if (m_saved) {
      setenv("HOME", m_saved->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

private:
  // Stays without a value if HOME was not set at all, which TearDown must tell apart from an empty
  // HOME.
  std::optional<std::string> m_saved;
};

// The home directory of the real user as the system's own tool reports it.
std::string userDatabaseHome() {
  const std::string command = "getent passwd " + std::to_string(getuid());
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  char line[4096] = {};
  // Testing pipe first keeps fgets from being called on a null stream.
  const bool got = pipe && std::fgets(line, sizeof line, pipe);
  if (pipe) {
    pclose(pipe);
  }
  EXPECT_TRUE(got) << command;
  std::string entry(line);
  if (!entry.empty() && entry.back() == '\n') {
    entry.pop_back();
  }
  std::vector<std::string> fields;
  // A passwd entry has seven fields separated by colons, and the sixth, fields[5], is the home
  // directory. Empty fields are kept by split, so the count of 7 holds for them too.
  boost::split(fields, entry, [](char c) { return c == ':'; });
  EXPECT_EQ(fields.size(), 7u) << entry;
  return fields.size() == 7 ? fields[5] : std::string();
}

std::string unknownTypeMessage(int type) {
  try {
    QVFolder().getQVFolder(static_cast<DirectoryType>(type));
  } catch (const QVException& e) {
    return e.what();
  }
  return "no exception";
}

} // namespace

TEST_F(HomeTest, HomeComesFromTheEnvironment) {
  setenv("HOME", "/home/someone/", 1);
  EXPECT_EQ(QVFolder().getQVFolder(QV_DIRECTORY_HOME), "/home/someone/") << "returned exactly as found";
  EXPECT_EQ(QVFolder().getQVFolder(QV_DIRECTORY_USER), "/home/someone/");
}

TEST_F(HomeTest, WithoutHomeTheUserDatabaseAnswers) {
  const std::string expected = userDatabaseHome();
  ASSERT_FALSE(expected.empty());
  unsetenv("HOME");
  EXPECT_EQ(QVFolder().getQVFolder(QV_DIRECTORY_HOME), expected);
  // Empty counts as unset: a relative base would land in the working directory.
  setenv("HOME", "", 1);
  EXPECT_EQ(QVFolder().getQVFolder(QV_DIRECTORY_USER), expected);
}

TEST_F(HomeTest, ExecutableDirectoryAndUnknownTypes) {
  const boost::filesystem::path directory = QVFolder().getQVFolder(QV_DIRECTORY_EXECUTABLE);
  // The running program is this test binary, so the check depends on its file name staying
  // qvCommons_tests.
  EXPECT_TRUE(boost::filesystem::exists(directory / "qvCommons_tests")) << directory;

  EXPECT_EQ(unknownTypeMessage(3), "Unknown directory type.");
  // An unknown type must be reported as such even when no HOME is there to fall back on.
  unsetenv("HOME");
  EXPECT_EQ(unknownTypeMessage(-1), "Unknown directory type.");
}

TEST_F(HomeTest, ModuleBaseDirectory) {
  struct Case {
    const char* home;
    const char* base;
  };
  // A home of exactly "/data" or "/settings" goes without the first directory level that is added
  // below other homes. A trailing slash does not double the separator, but it does make "/data/"
  // an ordinary home.
  const std::vector<Case> cases = {
      {"/home/u", "/home/u/Valtor Instruments/Corvane/WebServer"},
      {"/home/u/", "/home/u/Valtor Instruments/Corvane/WebServer"},
      {"/data", "/data/Corvane/WebServer"},
      {"/settings", "/settings/Corvane/WebServer"},
      // Only the exact texts are special.
      {"/data/", "/data/Valtor Instruments/Corvane/WebServer"},
      {"/settings/x", "/settings/x/Valtor Instruments/Corvane/WebServer"},
  };
  for (const auto& c : cases) {
    setenv("HOME", c.home, 1);
    EXPECT_EQ(moduleBaseDirectory(), c.base) << c.home;
  }
  // An empty HOME must lead to the user database here as well, not to a path starting at the root.
  setenv("HOME", "", 1);
  EXPECT_EQ(moduleBaseDirectory(), userDatabaseHome() + "/Valtor Instruments/Corvane/WebServer");
}
