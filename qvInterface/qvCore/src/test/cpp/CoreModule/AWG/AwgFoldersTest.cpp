// The AWG module's data folders and file names: the folders a module
// prepares, the names that stay inside their folder, and where each core's
// image goes.

#include "CoreModule/AWG/AwgFolders.hpp"

#include "LogCapture.hpp"
#include "TempDir.hpp"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

namespace fs = boost::filesystem;

// The cache starts with a file and a subfolder, so finding it empty shows that both kinds of entry
// go. The waveform file next to it shows that the emptying stops at the cache, and src and elf are
// created because they were not there.
TEST(AwgFolders, PreparationEmptiesTheCacheAndKeepsTheOtherFolders) {
  TempDir dir;
  const fs::path awg = dir.path() / "awg";
  fs::create_directories(awg / "waves" / ".cache" / "old");
  for (const fs::path& file : {awg / "waves" / ".cache" / "index", awg / "waves" / "w.csv"}) {
    std::ofstream(file.string()) << "1\n";
  }
  awg::prepareFolders(awg);
  for (const char* folder : {"src", "waves/.cache", "elf"}) {
    EXPECT_TRUE(fs::is_directory(awg / folder)) << folder;
  }
  EXPECT_TRUE(fs::is_empty(awg / "waves" / ".cache"));
  EXPECT_TRUE(fs::exists(awg / "waves" / "w.csv"));
}

TEST(AwgFolders, PreparationThatFailsIsLoggedNotThrown) {
  TempDir dir;
  // A regular file under the folder's name makes the creation of the folders fail.
  std::ofstream((dir.path() / "awg").string()) << "a file where the folder belongs";
  LogCapture log(logging::error);
  EXPECT_NO_THROW(awg::prepareFolders(dir.path() / "awg"));
  // The reason after the colon comes from the system and is left out of the comparison.
  EXPECT_TRUE(log.contains("Failed to create directory structure in AWG module data path " +
                           (dir.path() / "awg").string() + ": "));
}

// The name is judged part by part, without looking at the disk. Any ".." part is refused, even in
// "a/..", which would not leave the folder, while "a..b.elf" passes because its dots are within a
// part.
TEST(AwgFolders, OnlyRelativeNamesWithoutParentStepsStayInside) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"prog.seq", true},     {"test/prog.seq", true}, {"a/./b.elf", true}, {"a..b.elf", true},
      {"../prog.seq", false}, {"a/../../x", false},    {"a/..", false},     {"/etc/passwd", false},
      {"/tmp/x.elf", false},  {"..", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(awg::staysInsideFolder(c.first), c.second) << c.first;
  }
}

// The prefix appears from two cores on; counts of 0 and 1 leave the name as it is. It counts from
// 0, so core 5 of 6 gets a 5.
TEST(AwgFolders, SeveralCoresPutTheirNumberBeforeTheFileName) {
  struct Case {
    const char* name;
    uint64_t core;
    uint64_t cores;
    const char* file;
  };
  const std::vector<Case> cases = {
      {"awg_default.elf", 0, 1, "elf/awg_default.elf"},
      {"awg_default.elf", 0, 0, "elf/awg_default.elf"},
      {"awg_default.elf", 0, 2, "elf/0awg_default.elf"},
      {"awg_default.elf", 5, 6, "elf/5awg_default.elf"},
      {"sub/x.elf", 1, 2, "elf/sub/1x.elf"},
      {"sub/x.elf", 0, 1, "elf/sub/x.elf"},
  };
  for (const Case& c : cases) {
    // The generic form uses forward slashes on all platforms, as the expected names do.
    EXPECT_EQ(awg::coreFilePath("elf", c.name, c.core, c.cores).generic_string(), c.file) << c.name;
  }
}

} // namespace
} // namespace testing
} // namespace vextro
