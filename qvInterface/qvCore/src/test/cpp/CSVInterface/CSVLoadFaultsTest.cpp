// Crafted result directories: each ends in the loader's own error naming
// the file, in bounded time and memory.

#include "CSVInterface/CSVInterface.hpp"
#include "SaveTestSupport.hpp"

#include "QVException.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace vextro;

namespace {

class CSVLoadFaultsTest : public vextro::testing::SaveDirTest {
protected:
  // The temporary stream is destroyed at the end of the statement, which closes the file before
  // the loader opens it. Binary mode keeps the line feeds as given.
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }
  void writeStructure(const std::string& type) const {
    write("structure.xml", "<root><N_000><node key=\"/dev8/v\"><type description=\"" + type +
                               "\"/><files>v.csv</files><header_files/><chunk_count>1</chunk_count></node>"
                               "</N_000></root>");
  }
  // Only a QVException is turned into text; any other exception escapes and fails the test. A load
  // that succeeds gives "no error", which matches no expected message.
  std::string loadError() const {
    CSVInterface reader("A", "D", dir(), "N", 0, ";", false);
    CoreNodeTree tree;
    try {
      reader.load(dir(), tree);
    } catch (const QVException& e) {
      return e.what();
    }
    return "no error";
  }
};

std::string repeatedText(const std::string& piece, size_t count) {
  std::string text;
  text.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) {
    text += piece;
  }
  return text;
}

// Seven fixed columns stand before the wave samples, hence the "at least 7 cells" for a row of
// six.
const std::string scopeHeader =
    "chunk;timestamp;dt;scopechannel;triggerchannel;bwlimit;samplecount;wave\n";

TEST_F(CSVLoadFaultsTest, DataRowsThatDoNotFitTheirLayout) {
  struct Case {
    std::string type;
    std::string file;
    std::string message; // after "Failed to read '<file>' "
  };
  // A blank line counts as one empty cell, so it fails like the row "0". The 8 << 20 semicolons
  // make 8388608 separators and so 8388609 cells, which the loader has to count and report.
  const std::vector<Case> cases = {
      {"qvScopeWave", scopeHeader + "0\n", "line 2: cell 2 missing, 1 found."},
      {"qvScopeWave", scopeHeader + "\n", "line 2: cell 2 missing, 1 found."},
      {"qvScopeWave", scopeHeader + "0;1;0.5;0;0;0\n", "line 2: at least 7 cells expected, 6 found."},
      {"qvScopeWave", scopeHeader + "0;1;0.5;0;0;0;3;1;2\n", "line 2: sample count 3 but 2 samples."},
      {"qvData CoreDouble", "chunk;timestamp;value\n" + std::string(8 << 20, ';') + "\n",
       "line 2: 3 cells expected, 8388609 found."},
      {"qvData CoreDouble", "chunk;timestamp;value\n;;\n", "line 2: cell 2 '' is not an integer of the column's range."},
  };
  for (const Case& c : cases) {
    writeStructure(c.type);
    write("v.csv", c.file);
    // The cut to 80 characters keeps the row of 8 MiB out of a failure message.
    EXPECT_EQ(loadError(), "Failed to read '" + path("v.csv") + "' " + c.message) << c.file.substr(0, 80);
  }
}

TEST_F(CSVLoadFaultsTest, DeepStructureFilesAreRefusedUnparsed) {
  // Only opening tags are written, so a parser would also find the text malformed; the expected
  // message shows that the depth is checked first.
  write("structure.xml", repeatedText("<root>", 30000));
  EXPECT_EQ(loadError(), "'" + path("structure.xml") + "' is nested deeper than 16 levels.");
}

} // namespace
