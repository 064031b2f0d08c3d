/*
 * Checks the text files that saving impedance samples produces, byte for byte, and the sizes of
 * two built-in templates. The fixture puts a short template into a private home directory, so the
 * expected header and rows follow from it. One test hands a node directly to a file with a byte
 * limit, the other saves a whole tree through the interface; both then read the results back from
 * disk.
 */
#include "SaveTestSupport.hpp"
#include "SxmInterface/SxmFile.hpp"
#include "ZViewInterface/ZViewInterface.hpp"

#include "CoreNode/qvData.hpp"
#include "TestCommon.hpp"

#include <boost/algorithm/string/split.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace vextro;
using vextro::testing::readFile;
using vextro::testing::splitLines;

namespace {

// A home directory of the case's own, so the template file lands there.
class ZViewFileTest : public vextro::testing::SaveDirTest {
protected:
  void SetUp() override {
    SaveDirTest::SetUp();
    m_home = std::make_unique<vextro::testing::ScopedHome>(path("home"));
    const std::string directory = path("home/Valtor Instruments/Corvane/WebServer");
    boost::filesystem::create_directories(directory);
    // The temporary stream closes at the end of this statement, so the template is complete on
    // disk before a test body runs.
    std::ofstream(directory + "/savefile_template.txt", std::ios::binary)
        << "points ${numpoints}\n${counter};${timestamp};${time_sec}\n";
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the home was made on a path from the base class, so it goes first.
    m_home.reset();
    SaveDirTest::TearDown();
  }

private:
  std::unique_ptr<vextro::testing::ScopedHome> m_home;
};

TEST_F(ZViewFileTest, AFileGrownBeyondTheLimitEndsAndTheNextStartsWithAHeaderWhileTimesGoOn) {
  auto file = std::make_shared<ZViewFile>("/dev1/imps/0/sample", dir(), "Z", false);
  file->setMaxBytes(30);
  qvData<CoreImpedanceSample> node(true);
  node.setTimeBase(0.5);
  node.grow(1);
  for (uint64_t t = 10; t < 15; ++t) {
    CoreImpedanceSample sample;
    sample.timestamp = t;
    node.lastDataChunk()->samples.push_back(sample);
  }
  WriteNodeToZView(dir(), file).write(node);
  // A header of 9 bytes and rows of 18: 27, then 45 (beyond 30), then the next file.
  EXPECT_EQ(splitLines(readFile(path("Z_000/dev1_imps_0_sample_00000.txt"))),
            (std::vector<std::string>{"points 0", "0;10;0.000000e+00", "1;11;5.000000e-01", ""}));
  // The counter restarts in each file, but times still count from timestamp 10: (12 - 10) * 0.5 =
  // 1.0.
  EXPECT_EQ(splitLines(readFile(path("Z_000/dev1_imps_0_sample_00001.txt"))),
            (std::vector<std::string>{"points 0", "0;12;1.000000e+00", "1;13;1.500000e+00", ""}));
  EXPECT_EQ(splitLines(readFile(path("Z_000/dev1_imps_0_sample_00002.txt"))),
            (std::vector<std::string>{"points 0", "0;14;2.000000e+00", ""}));
  // The total spans all three files, headers included.
  EXPECT_EQ(file->totalBytes(), 45u + 45u + 27u);
}

TEST_F(ZViewFileTest, TimesOfSamplesOlderThanTheFirstAreNegative) {
  ZViewInterface zview(dir(), "Z", 0);
  CoreNodeTree tree;
  auto node = std::make_shared<qvData<CoreImpedanceSample>>(true);
  node->setTimeBase(1.0);
  node->grow(1);
  // The first sample, 100, is the time reference although 40 is smaller.
  for (const uint64_t t : {100u, 40u}) {
    CoreImpedanceSample sample;
    sample.timestamp = t;
    node->lastDataChunk()->samples.push_back(sample);
  }
  tree["/dev1/imps/0/sample"] = node;
  zview.save(tree);
  // Index 2 is the second row, after the header: (40 - 100) * 1.0 = -60, where a plain unsigned
  // difference would wrap to a huge value.
  EXPECT_EQ(splitLines(readFile(path("Z_000/dev1_imps_0_sample_00000.txt")))[2], "1;40;-6.000000e+01");
  EXPECT_EQ(zview.bytesWritten(), readFile(path("Z_000/dev1_imps_0_sample_00000.txt")).size());
}

TEST(SxmTemplateTest, TheBuiltInHeaderTemplateHas60LinesIn933Bytes) {
  const std::string& text = SxmFile::headerTemplate();
  EXPECT_EQ(text.size(), 933u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 60);
  EXPECT_EQ(ZViewFile::defaultTemplate().size(), 1000u);
}

} // namespace
