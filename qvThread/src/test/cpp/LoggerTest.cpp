// Process logger: each case runs in its own process, so every case starts
// from the load-time state (logging off, no sinks, level warning).

#include "Logger.hpp"
#include "ThreadTestSupport.hpp"

#include <boost/filesystem.hpp>
#include <boost/log/core.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include <sys/stat.h>

namespace vextro {
namespace {

namespace fs = boost::filesystem;
using testing::RemoveAtEnd;
using testing::TempDir;
using testing::uniqueName;

// Counts how often a record got as far as formatting its message.
struct Formatted {
  int* count;
};
std::ostream& operator<<(std::ostream& os, const Formatted& f) {
  ++*f.count;
  return os << "formatted";
}

std::vector<fs::path> logFiles(const fs::path& dir, const std::string& name) {
  // Matches the whole file name, so the empty probe file, name plus "Log.log", is left out. The
  // name goes into the pattern as it is and must hold no regex special characters.
  const std::regex pattern(name + R"(_\d{8}_\d{5}\.log)");
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (std::regex_match(entry.path().filename().string(), pattern)) {
      files.push_back(entry.path());
    }
  }
  // Directory iteration has no fixed order. Date and counter are zero-padded, so sorting by name
  // puts the files in order of day and then counter.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> readLines(const fs::path& file) {
  std::ifstream in(file.string());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

TEST(LoggerAtLoad, WritesNothingAndFormatsNothingBeforeInit) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  int count = 0;
  EXPECT_FALSE(logging::isLoggingEnabled());
  QV_LOG(fatal) << Formatted{&count};
  QV_LOG(status) << Formatted{&count};
  // 9 has no named severity and lies above them all, yet it too is dropped while logging is off.
  QV_LOG_SEV(static_cast<logging::severity_level>(9)) << Formatted{&count};
  // clog is buffered; without the flush, a stray record could stay out of the captured text and
  // the check would pass wrongly.
  std::clog.flush();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(count, 0);
  EXPECT_EQ(logging::logLevel(), logging::warning);
  EXPECT_EQ(logging::getLogPath(), "");
}

TEST(LoggerSeverity, NamesAndNumbers) {
  // The order is not the usual one: info is 1 and debug is 2, so a level of 2 drops info. Values
  // outside 0 to 6 print as their number.
  const std::pair<int, const char*> cases[] = {{0, "trace"}, {1, "info"},  {2, "debug"},  {3, "warning"},
                                               {4, "error"}, {5, "fatal"}, {6, "status"}, {7, "7"},
                                               {9, "9"},     {-1, "-1"}};
  for (const auto& c : cases) {
    std::ostringstream os;
    os << static_cast<logging::severity_level>(c.first);
    EXPECT_EQ(os.str(), c.second) << c.first;
  }
}

TEST(LoggerInit, FirstInitCreatesConsoleSinkAndOneFileInPrivateDirectory) {
  const std::string name = uniqueName("Init");
  const std::string user = "u" + name;
  ::setenv("USER", user.c_str(), 1);
  // initLogging gets no directory here, so it picks the default one, which depends on USER; the
  // variable has to be set before the call.
  const fs::path dir = fs::path("/tmp") / (name + "Log_" + user);
  RemoveAtEnd cleanup(dir);

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(logging::initLogging(name));
  QV_LOG(warning) << "hello " << 42;
  QV_LOG(info) << "below the level";
  std::clog.flush();
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string console = ::testing::internal::GetCapturedStderr();

  EXPECT_TRUE(logging::isLoggingEnabled());
  EXPECT_EQ(logging::getLogPath(), dir.string());
  EXPECT_EQ(out, "Will log to directory '" + dir.string() + "'\n");
  // The console line has the time without the date, then thread, record number, severity and
  // message. regex_match must cover the whole output, so a second line from the info record would
  // fail it.
  const std::regex consoleLine(R"(\d{2}:\d{2}\.\d{2}\.\d{6} \[0x[0-9a-f]+\] \[0\] \[warning\] hello 42\n)");
  EXPECT_TRUE(std::regex_match(console, consoleLine)) << console;

  struct stat info {};
  ASSERT_EQ(::lstat(dir.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_regular_file(dir / (name + "Log.log")));
  EXPECT_EQ(fs::file_size(dir / (name + "Log.log")), 0u);

  const auto files = logFiles(dir, name);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename().string(), name + "_" + today() + "_00000.log");
  // The file is read while logging is still on, so the record must be on disk as soon as it has
  // been logged.
  const auto lines = readLines(files[0]);
  ASSERT_EQ(lines.size(), 1u);
  const std::regex fileLine(
      R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}\.\d{2}\.\d{6} \[0x[0-9a-f]+\] \[0\] \[warning\] hello 42)");
  EXPECT_TRUE(std::regex_match(lines[0], fileLine)) << lines[0];
  // One record carries the same thread and number on both sinks.
  const std::regex idAndNumber(R"(\[0x[0-9a-f]+\] \[\d+\])");
  std::smatch inFile, onConsole;
  ASSERT_TRUE(std::regex_search(lines[0], inFile, idAndNumber));
  ASSERT_TRUE(std::regex_search(console, onConsole, idAndNumber));
  EXPECT_EQ(inFile.str(), onConsole.str());
  logging::shutdownLogging();
}

TEST(LoggerInit, SecondInitWithAnotherNameChangesNothing) {
  TempDir tmp;
  const std::string name = uniqueName("First");
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(logging::initLogging(name, tmp.path().string(), true));
  const std::string other = uniqueName("Second");
  const std::string user = "u" + other;
  ::setenv("USER", user.c_str(), 1);
  // A repeated call reports success but keeps the first name and directory. USER was changed so
  // that a default directory, had one been made, would have a name known to the test.
  EXPECT_TRUE(logging::initLogging(other));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(logging::getLogPath(), tmp.path().string());
  EXPECT_FALSE(fs::exists(fs::path("/tmp") / (other + "Log_" + user)));
  QV_LOG(error) << "still here";
  EXPECT_EQ(logFiles(tmp.path(), name).size(), 1u);
  EXPECT_TRUE(logFiles(tmp.path(), other).empty());
  logging::shutdownLogging();
}

TEST(LoggerInit, WithoutFileLoggingNoDirectoryIsChosen) {
  ::testing::internal::CaptureStderr();
  // The third argument turns the file off, so no directory is probed and the path stays empty.
  ASSERT_TRUE(logging::initLogging(uniqueName("Console"), "", false));
  QV_LOG(error) << "console only";
  std::clog.flush();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("[error] console only"), std::string::npos);
  EXPECT_EQ(logging::getLogPath(), "");
}

TEST(LoggerLevel, RecordsBelowTheLevelAreDroppedUnformatted) {
  TempDir tmp;
  const std::string name = uniqueName("Level");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(logging::initLogging(name, tmp.path().string(), true));

  struct Case {
    uint64_t level;
    int severity;
    bool passes;
  };
  // A record passes when its severity is at least the level, with the level capped at 6. Level
  // 1000 thus acts as 6: severity 5 is dropped, 6 and 9 pass. At level 0 severity -1 is still
  // dropped.
  const Case cases[] = {
      {3, 1, false}, {3, 2, false}, {3, 3, true}, {3, 6, true},     {0, 0, true},    {0, -1, false},
      {2, 1, false}, {7, 5, false}, {7, 6, true}, {1000, 5, false}, {1000, 6, true}, {1000, 9, true},
  };
  for (const auto& c : cases) {
    logging::setLogLevel(c.level);
    int count = 0;
    QV_LOG_SEV(static_cast<logging::severity_level>(c.severity)) << Formatted{&count};
    EXPECT_EQ(count, c.passes ? 1 : 0) << "level " << c.level << " severity " << c.severity;
    EXPECT_EQ(logging::logLevel(), static_cast<int32_t>(std::min<uint64_t>(c.level, 6)));
  }
  std::clog.flush();
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();

  const auto files = logFiles(tmp.path(), name);
  ASSERT_EQ(files.size(), 1u);
  const auto lines = readLines(files[0]);
  // Six of the twelve rows pass, and each of them writes one line.
  ASSERT_EQ(lines.size(), 6u);
  const std::regex number(R"(\] \[(\d+)\] \[)");
  // Starts below 0 so that a first record with number 0 counts as an increase. Numbers need only
  // grow; gaps are accepted.
  long previous = -1;
  for (const auto& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, number)) << line;
    EXPECT_GT(std::stol(m[1]), previous) << line;
    previous = std::stol(m[1]);
  }
  EXPECT_NE(lines.back().find("] [9] formatted"), std::string::npos) << lines.back();
  logging::shutdownLogging();
}

TEST(LoggerFiles, CounterContinuesAfterExistingFiles) {
  TempDir tmp;
  const std::string name = uniqueName("Counter");
  // The next counter is one above the highest found, whatever the dates: 7 and 3 give 00008,
  // although the file with 3 has the later date.
  std::ofstream(tmp.path() / (name + "_20200101_00007.log")) << "old\n";
  std::ofstream(tmp.path() / (name + "_20200102_00003.log")) << "old\n";
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(logging::initLogging(name, tmp.path().string(), true));
  ::testing::internal::GetCapturedStdout();
  // The file is opened by the first record, not by the set-up.
  EXPECT_EQ(logFiles(tmp.path(), name).size(), 2u);
  QV_LOG(warning) << "next";
  EXPECT_TRUE(fs::exists(tmp.path() / (name + "_" + today() + "_00008.log")));
  EXPECT_EQ(logFiles(tmp.path(), name).size(), 3u);
  logging::shutdownLogging();
}

TEST(LoggerFiles, FilesRotateNearTheLimitAndLoseNoRecord) {
  TempDir tmp;
  const std::string name = uniqueName("Rotate");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(logging::initLogging(name, tmp.path().string(), true));
  // Each message has at least 99 characters, "record 0 " plus the payload of 90. 3000 of them make
  // at least 297000 bytes, more than two files of 102400 can hold, so at least three files appear.
  const int records = 3000;
  const std::string payload(90, 'x');
  for (int i = 0; i < records; ++i) {
    QV_LOG(warning) << "record " << i << " " << payload;
  }
  logging::shutdownLogging();
  EXPECT_FALSE(logging::isLoggingEnabled());
  QV_LOG(fatal) << "after shutdown";
  std::clog.flush();
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();

  const auto files = logFiles(tmp.path(), name);
  ASSERT_GE(files.size(), 3u);
  size_t lines = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    // One digit after "_0000" fits the five-digit counter up to index 9. An index of 10 would need
    // records averaging over 300 bytes, far longer than these.
    EXPECT_EQ(files[i].filename().string(), name + "_" + today() + "_0000" + std::to_string(i) + ".log");
    const auto size = fs::file_size(files[i]);
    EXPECT_LE(size, 102400u) << files[i];
    if (i + 1 < files.size()) {
      // A file is closed when the next record would pass the limit. Records here are shorter than
      // 200 bytes, so each file but the last must be filled to more than 102200.
      EXPECT_GT(size, 102400u - 200u) << files[i];
    }
    const auto content = readLines(files[i]);
    lines += content.size();
    EXPECT_EQ(
        std::count_if(content.begin(), content.end(),
                      [](const std::string& l) { return l.find("after shutdown") != std::string::npos; }),
        0);
  }
  EXPECT_EQ(lines, static_cast<size_t>(records));
}

TEST(LoggerFiles, UnsetUserGivesDirectoryWithoutUserPart) {
  const std::string name = uniqueName("NoUser");
  ::unsetenv("USER");
  // Without USER the underscore goes too: the directory name ends in "Log", not in "Log_".
  const fs::path dir = fs::path("/tmp") / (name + "Log");
  RemoveAtEnd cleanup(dir);
  EXPECT_EQ(logging::prepareLogDirectory(name, ""), dir.string());
  EXPECT_EQ(logging::getLogPath(), dir.string());
  EXPECT_TRUE(fs::is_directory(dir));
}

} // namespace
} // namespace vextro
