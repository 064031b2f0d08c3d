// Log directory choice. The default directory has a predictable name under
// /tmp, so a directory or file planted there by someone else must never be
// written through.

#include "LogFileBackend.hpp"
#include "Logger.hpp"
#include "ThreadTestSupport.hpp"

#include <boost/filesystem.hpp>
#include <boost/log/core/record_view.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace vextro {
namespace {

namespace fs = boost::filesystem;
using testing::RemoveAtEnd;
using testing::TempDir;
using testing::uniqueName;

std::string readAll(const fs::path& file) {
  std::ifstream in(file.string());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Streaming a boost path adds double quotes around it. The warnings are expected to contain a path
// written that way, so the expected texts are built with the same operator.
std::string quoted(const fs::path& p) {
  std::ostringstream os;
  os << p;
  return os.str();
}

// Sets USER to a unique value and names the default directory it implies.
struct DefaultDirectory {
  // Members are initialised in the order they are declared, and each one builds on those above it:
  // a name N gives the user uN and the path /tmp/NLog_uN.
  std::string name = uniqueName("Dir");
  std::string user = "u" + name;
  fs::path path = fs::path("/tmp") / (name + "Log_" + user);
  DefaultDirectory() { ::setenv("USER", user.c_str(), 1); }
};

// Runs prepareLogDirectory from inside `workingDirectory`, capturing stderr.
std::string prepareFrom(const fs::path& workingDirectory, const std::string& name, std::string& errors) {
  // The fallback directory is created relative to the working directory, which belongs to the
  // whole process, so it is switched only around the call and put back afterwards.
  const fs::path before = fs::current_path();
  fs::current_path(workingDirectory);
  ::testing::internal::CaptureStderr();
  const std::string chosen = logging::prepareLogDirectory(name, "");
  errors = ::testing::internal::GetCapturedStderr();
  fs::current_path(before);
  return chosen;
}

TEST(LogDirectory, DefaultDirectoryIsCreatedPrivateWithAnEmptyProbe) {
  DefaultDirectory d;
  RemoveAtEnd cleanup(d.path);
  EXPECT_EQ(logging::prepareLogDirectory(d.name, ""), d.path.string());
  struct stat info {};
  // lstat looks at the entry itself, so a symbolic link in place of the directory would not pass
  // with the mode of its target.
  ASSERT_EQ(::lstat(d.path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(fs::file_size(d.path / (d.name + "Log.log")), 0u);
  // Probing again truncates the probe file and keeps the directory.
  std::ofstream((d.path / (d.name + "Log.log")).string()) << "stale";
  EXPECT_EQ(logging::prepareLogDirectory(d.name, ""), d.path.string());
  EXPECT_EQ(fs::file_size(d.path / (d.name + "Log.log")), 0u);
}

TEST(LogDirectory, SymlinkedDefaultDirectoryIsRefusedAndTheWorkingDirectoryUsed) {
  DefaultDirectory d;
  TempDir target, work;
  fs::create_symlink(target.path(), d.path);
  RemoveAtEnd cleanup(d.path);

  std::string errors;
  const std::string chosen = prepareFrom(work.path(), d.name, errors);
  EXPECT_EQ(chosen, (work.path() / (d.name + "Log")).string());
  EXPECT_EQ(errors, "Warning: Could not create directory '" + quoted(d.path) +
                        "'. Will try to log into the local directory.\n");
  // getLogPath still names the refused default directory here; the returned value is what tells
  // where the fallback lies.
  EXPECT_EQ(logging::getLogPath(), d.path.string());
  EXPECT_TRUE(fs::is_empty(target.path()));
  EXPECT_TRUE(fs::exists(work.path() / (d.name + "Log") / (d.name + "Log.log")));
}

TEST(LogDirectory, DefaultDirectoryOfAnotherUserIsRefused) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to hand a directory to another user";
  }
  DefaultDirectory d;
  TempDir work;
  ASSERT_EQ(::mkdir(d.path.c_str(), 0777), 0);
  RemoveAtEnd cleanup(d.path);
  // The test runs as root from here on, and root can write into this directory whoever owns it. A
  // refusal therefore has to come from a check of the directory, not from a failed write.
  ASSERT_EQ(::chown(d.path.c_str(), 65534, 65534), 0);

  std::string errors;
  EXPECT_EQ(prepareFrom(work.path(), d.name, errors), (work.path() / (d.name + "Log")).string());
  EXPECT_NE(errors.find("Could not create directory"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(d.path));
}

TEST(LogDirectory, NoUsableDirectoryGivesEmptyResultAndBothWarnings) {
  DefaultDirectory d;
  TempDir target, work;
  fs::create_symlink(target.path(), d.path);
  RemoveAtEnd cleanup(d.path);
  fs::create_symlink(target.path(), work.path() / (d.name + "Log"));

  std::string errors;
  EXPECT_EQ(prepareFrom(work.path(), d.name, errors), "");
  EXPECT_EQ(errors, "Warning: Could not create directory '" + quoted(d.path) +
                        "'. Will try to log into the local directory.\n"
                        "Warning: Could not get create directory '" +
                        quoted(work.path() / (d.name + "Log")) +
                        "'. Will not be able to create the log file.\n");
  EXPECT_TRUE(fs::is_empty(target.path()));
}

TEST(LogDirectory, SymlinkedProbeFileIsNotFollowed) {
  DefaultDirectory d;
  TempDir outside;
  RemoveAtEnd cleanup(d.path);
  // The directory is the caller's own and has mode 0700, so it is accepted and the probe file
  // alone decides the outcome.
  ASSERT_EQ(::mkdir(d.path.c_str(), 0700), 0);
  const fs::path victim = outside.path() / "victim";
  std::ofstream(victim.string()) << "keep";
  fs::create_symlink(victim, d.path / (d.name + "Log.log"));

  ::testing::internal::CaptureStderr();
  // Failure at the probe file ends the search: the result is empty and the working directory is
  // not tried, as the single warning shows.
  EXPECT_EQ(logging::prepareLogDirectory(d.name, ""), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning: Could not access directory '" +
                                                          quoted(d.path) +
                                                          "'. Will not be able to create the log file.\n");
  EXPECT_EQ(readAll(victim), "keep");
}

TEST(LogDirectory, SymlinkedLogFileIsNotFollowed) {
  TempDir dir, outside;
  const fs::path victim = outside.path() / "victim";
  std::ofstream(victim.string()) << "keep";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y%m%d", &local);
  // The link has to sit at the very name the backend opens first: prefix, local date and counter
  // 0, in the form log_YYYYMMDD_00000.log.
  fs::create_symlink(victim, dir.path() / (std::string("log_") + date + "_00000.log"));

  ::testing::internal::CaptureStderr();
  {
    // The inner scope destroys the backend before the checks, so text it still had buffered would
    // have reached the file by then.
    logging::LogFileBackend backend(dir.path(), "log", 102400, nullptr);
    backend.consume(boost::log::record_view(), "secret");
  }
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Could not open log file"), std::string::npos);
  EXPECT_EQ(readAll(victim), "keep");
}

} // namespace
} // namespace vextro
