/*
 * Checks when saveElf refuses or fails, and what it then leaves on disk. The cases are too many
 * sections, a layout that outgrows 32-bit offsets, a write cut short by a file size limit, and a
 * missing directory. Each expects false and then counts the directory entries, so a leftover
 * partial or temporary file would show.
 */
#include "Elf/ElfFormat.hpp"
#include "Elf/ElfReader.hpp"
#include "Elf/ElfWriter.hpp"
#include "ElfTestImage.hpp"
#include "TempDir.hpp"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <sys/resource.h>

using namespace vextro;
using vextro::testing::fileContents;
using vextro::testing::TempDir;
using vextro::testing::testProgramImage;
using vextro::testing::testWaveform;

namespace {

// Counts direct entries of whatever name, so temporary files are included.
size_t entriesIn(const boost::filesystem::path& dir) {
  return static_cast<size_t>(
      std::distance(boost::filesystem::directory_iterator(dir), boost::filesystem::directory_iterator()));
}

} // namespace

TEST(ElfSave, SectionCountNeedingExtendedNumberingIsRefused) {
  TempDir dir;
  const std::string path = (dir.path() / "many.elf").string();
  ElfWriter writer;
  createElf(writer, 3);
  // With the null section and ".shstrtab", SHN_LORESERVE - 1 sections in all.
  for (int i = 0; i < SHN_LORESERVE - 3; ++i) {
    addElfSection(writer, nullptr, 0, "s");
  }
  ASSERT_TRUE(saveElf(writer, path));
  EXPECT_EQ(loadElf(path).sections.size(), size_t(SHN_LORESERVE - 1));
  // One more section makes the total equal SHN_LORESERVE, the first count that the plain header
  // field cannot express.
  addElfSection(writer, nullptr, 0, "s");
  // The file from the successful save has to go first, or the count of 0 below would not hold.
  boost::filesystem::remove(path);
  EXPECT_FALSE(saveElf(writer, path));
  EXPECT_EQ(entriesIn(dir.path()), 0u);
}

TEST(ElfSave, LayoutBeyond32BitOffsetsIsRefused) {
  // Alignments of 2^31 put the second section at offset 2^32: the layout
  // alone is out of reach, with one byte of data.
  TempDir dir;
  const std::string path = (dir.path() / "far.elf").string();
  ElfWriter writer;
  createElf(writer, 3);
  const uint8_t byte = 1;
  addElfSection(writer, &byte, 1, "a");
  addElfSection(writer, &byte, 1, "b");
  for (ElfWriterSection& section : writer.sections) {
    section.alignment = 0x80000000u;
  }
  EXPECT_FALSE(saveElf(writer, path));
  EXPECT_EQ(entriesIn(dir.path()), 0u);
}

TEST(ElfSave, FailedWriteLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const std::string path = (dir.path() / "p.elf").string();
  ASSERT_TRUE(saveElf(testProgramImage(), path));
  const std::string before = fileContents(path);

  ElfWriter big = testProgramImage();
  // 1 MiB of data is 16 times the limit set below, so the write must fail part way.
  std::vector<uint8_t> data(1 << 20, 0x5a);
  addElfSection(big, data.data(), static_cast<uint32_t>(data.size()), ".big");
  // Writes past 64 KiB fail (EFBIG) instead of raising the signal.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit limited = previous;
  // Lowering just the soft limit lets the process raise it again afterwards without privileges.
  limited.rlim_cur = 1 << 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const bool saved = saveElf(big, path);
  // The limit and the signal handler apply to the whole process, so both are restored before the
  // checks and later tests run.
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(saved);
  EXPECT_EQ(fileContents(path), before);
  // The one entry is the old file, with its contents unchanged.
  EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(ElfSave, MissingDirectoryGivesFalse) {
  TempDir dir;
  EXPECT_FALSE(saveElf(testProgramImage(), (dir.path() / "no" / "p.elf").string()));
  // The missing parent directory is not created either.
  EXPECT_EQ(entriesIn(dir.path()), 0u);
}
