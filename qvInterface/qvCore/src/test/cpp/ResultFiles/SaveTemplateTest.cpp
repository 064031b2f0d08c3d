/*
 * Checks how a save template text splits into header and row, how the template file is created or
 * read, and which names the numeric grid settings turn into. The splitting cases construct a
 * template from text alone, while the file cases also pass a path, so the first construction
 * writes the default there and a later one takes what the file then holds. The name cases need no
 * fixture.
 */
#include "ResultFiles/SaveTemplate.hpp"
#include "ResultFiles/GridFieldNames.hpp"
#include "SaveTestSupport.hpp"

#include "LogCapture.hpp"
#include "ThrownMessage.hpp"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace vextro;
using vextro::testing::readFile;
using vextro::testing::thrownMessage;

namespace fs = boost::filesystem;

namespace {

class SaveTemplateFileTest : public vextro::testing::SaveDirTest {};

TEST(SaveTemplateTest, LastLineIsTheRowEveryOtherTheHeader) {
  struct Case {
    std::string text;
    std::string header;
    std::string row;
  };
  // A missing final newline is added to the row, so "h1\nrow" gives "row\n", but empty text stays
  // empty. In "h1\n\n" the last line is the blank one, and carriage returns are kept.
  const Case cases[] = {
      {"", "", ""},
      {"only", "", "only\n"},
      {"h1\nh2\nrow\n", "h1\nh2\n", "row\n"},
      {"h1\nrow", "h1\n", "row\n"},
      {"h1\n\n", "h1\n", "\n"},
      {"h1\r\nrow\r\n", "h1\r\n", "row\r\n"},
  };
  for (const Case& c : cases) {
    const SaveTemplate parsed(c.text);
    EXPECT_EQ(parsed.header, c.header) << c.text;
    EXPECT_EQ(parsed.row, c.row) << c.text;
  }
}

TEST_F(SaveTemplateFileTest, AMissingFileIsCreatedFromTheDefaultThenAnEditedOneIsUsedAsItStands) {
  const std::string file = path("sub/dir/template.txt");
  {
    vextro::testing::LogCapture log(logging::status);
    const SaveTemplate created("head\r\nrow ${x}\r\n", file, false);
    EXPECT_EQ(created.header, "head\r\n");
    EXPECT_EQ(created.row, "row ${x}\r\n");
    EXPECT_TRUE(log.contains("Creating default save template in " + file));
  }
  EXPECT_EQ(readFile(file), "head\r\nrow ${x}\r\n");

  // The default passed next is unchanged, so reading "mine" back proves that the file wins over
  // it.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "mine\nmy row\n";
  const SaveTemplate edited("head\r\nrow ${x}\r\n", file, true);
  EXPECT_EQ(edited.header, "mine\n");
  EXPECT_EQ(edited.row, "my row\n");
}

TEST_F(SaveTemplateFileTest, AFileThatCannotBeCreatedThrows) {
  // A regular file stands where the parent directory would have to be, so creating the template
  // must fail.
  std::ofstream(path("blocker")) << "x";
  const std::string file = path("blocker/template.txt");
  EXPECT_EQ(thrownMessage([&] { SaveTemplate("t\n", file, false); }),
            "Could not create default save template " + file);
}

TEST(GridFieldNamesTest, NamesOfModeOperationAndDirection) {
  struct Case {
    uint32_t value;
    std::string mode;
    std::string operation;
    std::string direction;
  };
  // Values out of range fall back differently: 99 gives the mode "nearest" and the direction
  // "forward", but the operation is its number as text.
  const Case cases[] = {
      {0, "off", "replace", "forward"},    {1, "nearest", "average", "reverse"},
      {2, "linear", "2", "bidirectional"}, {3, "lanczos", "3", "forward"},
      {4, "exact", "4", "forward"},        {99, "nearest", "99", "forward"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gridModeName(c.value), c.mode);
    EXPECT_EQ(gridOperationName(c.value), c.operation);
    EXPECT_EQ(gridDirectionName(c.value), c.direction);
  }
}

} // namespace
