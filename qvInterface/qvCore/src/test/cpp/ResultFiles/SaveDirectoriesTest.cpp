/*
 * Checks how save directories are made and where they lie by default. createDirectories makes
 * missing parents, accepts an existing directory if its permissions allow it, and reports failures
 * as a QVException. defaultSaveDirectory builds its path from the home directory, which ScopedHome
 * sets for each case.
 */
#include "ResultFiles/SaveDirectories.hpp"
#include "SaveTestSupport.hpp"

#include "ErrorCodes.hpp"
#include "QVException.hpp"
#include "ThrownMessage.hpp"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace vextro;
using vextro::testing::thrownMessage;

namespace fs = boost::filesystem;

namespace {

class CreateDirectoriesTest : public vextro::testing::SaveDirTest {};

TEST_F(CreateDirectoriesTest, MakesEveryMissingParent) {
  createDirectories(path("a/b/c"));
  EXPECT_TRUE(fs::is_directory(path("a/b/c")));
  createDirectories(path("a/b/c"));
}

// One full read, write and execute triple is enough, whether for owner, group or others. Mode 555
// fails because no triple includes write.
TEST_F(CreateDirectoriesTest, NeedsOneCompletePermissionTriple) {
  struct Case {
    fs::perms permissions;
    bool accepted;
  };
  const Case cases[] = {
      {fs::owner_all | fs::group_read | fs::group_exe | fs::others_read | fs::others_exe, true},
      {fs::owner_read | fs::owner_exe | fs::group_read | fs::group_exe | fs::others_read | fs::others_exe,
       false},
      {fs::group_all, true},
      {fs::others_all, true},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string target = path("perm" + std::to_string(index++));
    fs::create_directory(target);
    fs::permissions(target, c.permissions);
    const std::string message = thrownMessage([&] { createDirectories(target); });
    EXPECT_EQ(message, c.accepted ? "no exception" : "Could not access directory '" + target + "'.");
    // Gives the owner full access again, so that a recursive removal can read the directory.
    fs::permissions(target, fs::owner_all);
  }
}

TEST_F(CreateDirectoriesTest, APathBelowAFileIsRefusedWithTheFileStatus) {
  std::ofstream(path("file")) << "x";
  try {
    createDirectories(path("file/sub"));
    FAIL() << "no exception";
  } catch (const QVException& e) {
    EXPECT_EQ(e.getStatusCode(), ApiStatusCode::FileError);
    // Only the start is compared; the rest of the message is left open.
    EXPECT_EQ(std::string(e.what()).rfind("Could not create directory '" + path("file/sub") + "'. ", 0), 0u);
  }
}

// The home is compared as exact text: /data skips the maker folder, /data/ does not.
TEST(DefaultSaveDirectoryTest, MakerFolderOnlyOutsideTheTwoDataHomes) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/ann", "/home/ann/Valtor Instruments/Corvane/WebServer"},
      {"/data", "/data/Corvane/WebServer"},
      {"/settings", "/settings/Corvane/WebServer"},
      {"/data/", "/data/Valtor Instruments/Corvane/WebServer"},
  };
  for (const auto& c : cases) {
    vextro::testing::ScopedHome home(c.first);
    EXPECT_EQ(defaultSaveDirectory(), c.second) << c.first;
  }
}

} // namespace
