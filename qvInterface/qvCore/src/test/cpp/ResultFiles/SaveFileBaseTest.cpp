/*
 * Checks the names, directories and byte counts of saved files. A SaveFileBase puts its files into
 * a numbered sequence directory below the base directory: startTree selects the number, openFile
 * makes the directory and opens the file, and nextFile moves on to the next file index. Sizes are
 * split into closed files and the current one, which updateSize brings up to date.
 */
#include "ResultFiles/SaveFileBase.hpp"
#include "ResultFiles/SaveNaming.hpp"
#include "SaveTestSupport.hpp"

#include "ErrorCodes.hpp"
#include "QVException.hpp"
#include "ThrownMessage.hpp"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <string>

using namespace vextro;
using vextro::testing::readFile;
using vextro::testing::thrownMessage;

namespace fs = boost::filesystem;

namespace {

class SaveFileBaseTest : public vextro::testing::SaveDirTest {};

// Slashes and dots become underscores, except the leading and trailing slash, so /../ turns into
// four underscores and cannot leave the directory. Entities are decoded before the result is
// escaped: &#65; becomes A, a bare & becomes &amp;. The index has at least five digits.
TEST(SaveNamingTest, FileNamesFromNodePaths) {
  struct Case {
    std::string nodePath;
    std::string suffix;
    std::string expected;
  };
  const Case cases[] = {
      {"/dev8/demods/0/sample", "", "dev8_demods_0_sample_00000.csv"},
      {"/dev8/demods/0/sample", "_header", "dev8_demods_0_sample_header_00000.csv"},
      {"/dev8/demods/0/sample/", "", "dev8_demods_0_sample_00000.csv"},
      {"/", "", "_00000.csv"},
      {"/dev1/demods/3/sample.x", "", "dev1_demods_3_sample_x_00000.csv"},
      {"/dev1/../etc/passwd", "", "dev1____etc_passwd_00000.csv"},
      {"/dev1/a&b/<c>", "", "dev1_a&amp;b_&lt;c&gt;_00000.csv"},
      {"/dev1/&#65;", "", "dev1_A_00000.csv"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(indexedFileName(nodeFileStem(c.nodePath, c.suffix), 0, "csv"), c.expected) << c.nodePath;
  }
  EXPECT_EQ(indexedFileName("stem", 123456, "sxm"), "stem_123456.sxm");
}

// Here slashes and a leading ../ are removed, not replaced, and an existing entity stays as it is.
// The number is padded to three digits and never cut.
TEST(SaveNamingTest, SequenceDirectoryNames) {
  struct Case {
    std::string name;
    uint64_t sequence;
    std::string expected;
  };
  const Case cases[] = {
      {"N", 7, "N_007"},         {"N", 0, "N_000"},
      {"N", 1234, "N_1234"},     {"a&b", 1, "a&amp;b_001"},
      {"../up", 2, "up_002"},    {"x/y", 3, "xy_003"},
      {"&#65;bc", 4, "&#65;bc_004"}, {"stream", 1000, "stream_1000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sequenceDirectoryName(c.name, c.sequence), c.expected) << c.name;
  }
}

TEST_F(SaveFileBaseTest, FilesLieInTheSequenceDirectoryAndAppendUnlessTruncating) {
  SaveFileBase file("/dev8/demods/0/sample", dir(), "N", "csv");
  file.startTree(7);
  EXPECT_EQ(file.sequenceDirectory(), "N_007");
  EXPECT_EQ(file.filePath(""), path("N_007/dev8_demods_0_sample_00000.csv"));
  file.openFile(false);
  file.write("abc");
  file.close();
  file.openFile(false);
  file.write("de");
  file.updateSize();
  EXPECT_EQ(file.currentBytes(), 5u);
  file.close();
  EXPECT_EQ(readFile(file.filePath("")), "abcde");

  // Truncation set on the object applies even though openFile is called with false. The count of 2
  // is right without updateSize because close also takes the size.
  file.setTruncate(true);
  file.openFile(false);
  file.write("xy");
  file.close();
  EXPECT_EQ(readFile(file.filePath("")), "xy");
  EXPECT_EQ(file.currentBytes(), 2u);
}

// Repeating the current number changes nothing, while a new one closes the file and clears index
// and counters. Before that the total is 3 + 4 = 7 bytes.
TEST_F(SaveFileBaseTest, StartTreeWithTheCurrentNumberKeepsTheOpenFile) {
  SaveFileBase file("/dev1/x", dir(), "run", "txt");
  file.startTree(0);
  file.openFile(false);
  file.write("one");
  file.startTree(0);
  EXPECT_TRUE(file.isOpen());
  file.nextFile();
  file.openFile(false);
  file.write("two!");
  file.updateSize();
  EXPECT_EQ(file.fileIndex(), 1u);
  EXPECT_EQ(file.totalBytes(), 7u);

  file.startTree(3);
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.fileIndex(), 0u);
  EXPECT_EQ(file.totalBytes(), 0u);
  EXPECT_EQ(file.filePath(""), path("run_003/dev1_x_00000.txt"));
  EXPECT_EQ(readFile(path("run_000/dev1_x_00000.txt")), "one");
  EXPECT_EQ(readFile(path("run_000/dev1_x_00001.txt")), "two!");
  // The new directory appears only when a file is opened.
  EXPECT_FALSE(fs::exists(path("run_003")));
}

TEST_F(SaveFileBaseTest, ByteCountersAddClosedFilesAndReset) {
  SaveFileBase file("/dev1/x", dir(), "run", "csv");
  file.openFile(true);
  file.write(std::string(10, 'a'));
  file.nextFile();
  file.openFile(true);
  file.write(std::string(4, 'b'));
  file.updateSize();
  EXPECT_EQ(file.closedBytes(), 10u);
  EXPECT_EQ(file.currentBytes(), 4u);
  EXPECT_EQ(file.totalBytes(), 14u);
  file.resetByteCounters();
  EXPECT_EQ(file.totalBytes(), 0u);
}

// The inner block destroys the first object, which closes its file, so the second starts from 5
// bytes and reaches 6.
TEST_F(SaveFileBaseTest, AppendingCountsTheBytesAlreadyInTheFile) {
  {
    SaveFileBase first("/dev1/x", dir(), "run", "csv");
    first.openFile(false);
    first.write("12345");
  }
  SaveFileBase second("/dev1/x", dir(), "run", "csv");
  second.openFile(false);
  second.write("6");
  second.updateSize();
  EXPECT_EQ(second.currentBytes(), 6u);
}

TEST_F(SaveFileBaseTest, AFileThatCannotBeOpenedThrows) {
  SaveFileBase file("/dev1/x", dir(), "run", "csv");
  // A directory with the file's own name makes the open fail.
  fs::create_directories(file.filePath(""));
  EXPECT_EQ(thrownMessage([&] { file.openFile(false); }),
            "Failed to open file '" + file.filePath("") + "': Is a directory");
}

TEST_F(SaveFileBaseTest, AFileThatCannotBeWrittenThrowsOnClose) {
  SaveFileBase file("/dev1/x", dir(), "run", "csv");
  file.ensureSequenceDirectory();
  // /dev/full can be opened but refuses every write for lack of space. The link needs its
  // directory first.
  fs::create_symlink("/dev/full", file.filePath(""));
  file.openFile(false);
  file.write(std::string(100000, 'x'));
  // The failed write is reported by close, which still leaves the file closed.
  EXPECT_EQ(thrownMessage([&] { file.close(); }), "Failed to write file '" + file.filePath("") + "'.");
  EXPECT_FALSE(file.isOpen());
}

TEST_F(SaveFileBaseTest, ASequenceDirectoryThatCannotBeMadeThrowsTheDirectoryError) {
  // A regular file as the base directory makes it impossible to create run_000 below it.
  std::ofstream(path("blocker")) << "file";
  SaveFileBase file("/dev1/x", path("blocker"), "run", "csv");
  try {
    file.openFile(false);
    FAIL() << "no exception";
  } catch (const QVException& e) {
    EXPECT_EQ(e.getStatusCode(), ApiStatusCode::FileError);
    EXPECT_EQ(
        std::string(e.what()).rfind("Could not create directory '" + path("blocker/run_000") + "'. ", 0), 0u)
        << e.what();
  }
}

} // namespace
