// Saves of node trees into result files: chunk groups and passes, file
// naming, roll-over, file modes, automatic saves, failures and folder size.

#include "H5pyOracle.hpp"
#include "HDF5NodeBuilders.hpp"

#include "HDF5Interface/H5Error.hpp"
#include "HDF5Interface/HDF5FileCreator.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

namespace vextro {
namespace testing {
namespace {

namespace fs = boost::filesystem;

struct CreatorTest : ::testing::Test {
  ScratchDirectory dir;

  // Every creator in a test works in the same scratch directory, so two of them with the same
  // index address the same files.
  HDF5FileCreator creator(uint64_t index = 0, bool autosave = false) {
    return HDF5FileCreator(dir.path.string(), "run", index, 0, autosave, "daq", "PellasLI");
  }
  // Builds the expected path without asking the creator: index 2 and number 1 give
  // run_002/run_00001.h5. This way a change of the naming scheme shows up in the tests.
  std::string file(uint64_t index, uint64_t number) const {
    char name[64];
    std::snprintf(name, sizeof(name), "run_%03lu/run_%05lu.h5", static_cast<unsigned long>(index),
                  static_cast<unsigned long>(number));
    return (dir.path / name).string();
  }
  /// Paths of the chunk groups and node groups below the root.
  static std::vector<std::string> groups(const nlohmann::json& objects) {
    std::vector<std::string> paths;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
      if (it.value()["kind"] == "group") {
        paths.push_back(it.key());
      }
    }
    return paths;
  }
};

TEST_F(CreatorTest, ChunksCreatedTogetherShareAChunkGroup) {
  // The creation times 100, 200 and 300 become groups 000, 001 and 002. The double's single chunk
  // was created at 200, so it belongs in 001 and must be missing from the other two.
  const CoreNodeTree tree{{"/dev8/demods/0/sample", demodNode(true, {100, 200, 300})},
                          {"/dev8/double", doubleNode(true, {200})}};
  // Differs from the default time base that the demodulator node keeps, which shows that each
  // node's own value is written.
  tree.at("/dev8/double")->setTimeBase(1e-6);
  auto saver = creator();
  saver.save(tree);
  const auto dump = h5pyDump(file(0, 0));
  const auto& objects = dump["objects"];
  for (const char* group : {"/000", "/001", "/002"}) {
    const auto& node = objects[std::string(group) + "/dev8/demods/0/sample"];
    EXPECT_EQ(node["attrs"]["nodetype"], "qvDemodSample") << group;
    EXPECT_EQ(node["attrs"]["timebase"], qvNode::defaultTimeBase) << group;
    EXPECT_TRUE(objects.contains(std::string(group) + "/dev8/demods/0/sample/chunkheader")) << group;
  }
  EXPECT_EQ(objects["/001/dev8/double"]["attrs"]["nodetype"], "CoreDouble");
  EXPECT_EQ(objects["/001/dev8/double"]["attrs"]["timebase"], 1e-6);
  EXPECT_FALSE(objects.contains("/000/dev8/double"));
  EXPECT_FALSE(objects.contains("/002/dev8/double"));
  EXPECT_EQ(objects["/001/dev8/double/value"]["value"], (nlohmann::json{0.0, 0.5}));
  EXPECT_EQ(objects["/002/dev8/demods/0/sample/x"]["value"], (nlohmann::json{2.0, 2.5, 3.0}));
  EXPECT_EQ(objects["/002/dev8/demods/0/sample/chunkheader"]["value"][0]["createdtimestamp"], 300);
  // Both nodes were built with true, and their columns are expected in contiguous, uncompressed
  // storage, unlike the extendible columns of streamed nodes.
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    if (it.value()["kind"] == "dataset") {
      EXPECT_EQ(it.value()["compression"], nullptr) << it.key();
      EXPECT_EQ(it.value()["chunks"], nullptr) << it.key();
    }
  }
  const auto& root = dump["attrs"];
  EXPECT_EQ(root.size(), 7u);
  EXPECT_EQ(root["Corvane HDF5 Version"], "1.0");
  EXPECT_EQ(root["author"], "file created by Corvane, Valtor Instruments");
  EXPECT_EQ(root["module"], "daq");
  EXPECT_EQ(root["devicetype"], "PellasLI");
  // The full version has to start with the release followed by a dot.
  EXPECT_EQ(
      root["Corvane Version"].get<std::string>().rfind(root["Corvane Release"].get<std::string>() + ".", 0),
      0u);
  // The date has the layout of ctime, which is 24 characters once the trailing newline is removed.
  EXPECT_EQ(root["file creation date"].get<std::string>().find('\n'), std::string::npos);
  EXPECT_EQ(root["file creation date"].get<std::string>().size(), 24u);
}

TEST_F(CreatorTest, PassesFollowTheCreationTimesOfAllNodes) {
  const CoreNodeTree tree{{"/a", doubleNode(true, {7, 9})}, {"/b", doubleNode(true, {9, 12})}};
  auto saver = creator();
  saver.save(tree);
  const auto objects = h5pyDump(file(0, 0))["objects"];
  // The distinct times 7, 9 and 12 make three passes. The middle one holds the second chunk of /a
  // next to the first chunk of /b, which the values below confirm.
  EXPECT_EQ(groups(objects),
            (std::vector<std::string>{"/000", "/000/a", "/001", "/001/a", "/001/b", "/002", "/002/b"}));
  EXPECT_EQ(objects["/001/a/value"]["value"], (nlohmann::json{5.0, 5.5}));
  EXPECT_EQ(objects["/001/b/value"]["value"], (nlohmann::json{0.0, 0.5}));
}

TEST_F(CreatorTest, EveryChunkIsWrittenWhateverItsCreationTime) {
  // The equal times take groups 0 and 1, and the chunk of /latefirst created at 5 shares group 0.
  // Chunks without a time follow from group 2 on: the first chunk of /latefirst goes to 2, and
  // those of /none to 2, 3 and 4. The second chunk of /latefirst therefore lands in an earlier
  // group than its first.
  const CoreNodeTree tree{{"/equal", doubleNode(true, {5, 5})},
                          {"/none", doubleNode(true, {0, 0, 0})},
                          {"/latefirst", doubleNode(true, {0, 5})}};
  auto saver = creator();
  saver.save(tree);
  const auto objects = h5pyDump(file(0, 0))["objects"];
  EXPECT_EQ(objects["/000/equal/value"]["value"], (nlohmann::json{0.0, 0.5}));
  EXPECT_EQ(objects["/001/equal/value"]["value"], (nlohmann::json{5.0, 5.5}));
  EXPECT_EQ(objects["/000/latefirst/value"]["value"], (nlohmann::json{5.0, 5.5}));
  EXPECT_EQ(objects["/002/latefirst/value"]["value"], (nlohmann::json{0.0, 0.5}));
  EXPECT_EQ(objects["/002/none/value"]["value"], (nlohmann::json{0.0, 0.5}));
  EXPECT_EQ(objects["/003/none/value"]["value"], (nlohmann::json{5.0, 5.5}));
  EXPECT_EQ(objects["/004/none/value"]["value"], (nlohmann::json{10.0, 10.5}));
  // The chunk header is expected for the chunks with a creation time and not for those whose time
  // is 0.
  EXPECT_FALSE(objects.contains("/002/none/chunkheader"));
  EXPECT_TRUE(objects.contains("/001/equal/chunkheader"));
}

TEST_F(CreatorTest, ATreeWithoutChunksMakesTheDirectoryButNoFile) {
  auto saver = creator(3);
  // Neither an empty tree nor a node without chunks has anything to write. The sequence directory
  // is made all the same, but a file must not appear until there is data.
  saver.save({});
  saver.save({{"/a", doubleNode(true, {})}});
  EXPECT_TRUE(fs::is_directory(dir.path / "run_003"));
  EXPECT_FALSE(fs::exists(file(3, 0)));
}

TEST_F(CreatorTest, ANodeWithoutChunksFirstInPathOrderDoesNotStopTheSave) {
  auto saver = creator();
  // The tree is walked in path order, so /a comes first and has nothing to write. The saver must
  // go on to /b, whose chunk still gets group 000.
  saver.save({{"/a", doubleNode(true, {})}, {"/b", doubleNode(true, {4})}});
  EXPECT_EQ(h5pyDump(file(0, 0))["objects"]["/000/b/value"]["value"], (nlohmann::json{0.0, 0.5}));
}

TEST_F(CreatorTest, StreamedNodesAppendChunkByChunkAndSaveBySave) {
  auto saver = creator();
  // The sweep's three chunks make three passes, while the streamed node has a single chunk. That
  // chunk must be written in the first pass and not repeated in the others.
  saver.save(
      {{"/dev8/demods/0/sample", demodNode(false, {0}, 30)}, {"/dev8/sweep", doubleNode(true, {1, 2, 3})}});
  saver.save({{"/dev8/demods/0/sample", demodNode(false, {0}, 20)}});
  const auto objects = h5pyDump(file(0, 0))["objects"];
  const auto& timestamps = objects["/000/dev8/demods/0/sample/timestamp"];
  EXPECT_EQ(timestamps["shape"], nlohmann::json{50});
  EXPECT_EQ(timestamps["maxshape"], nlohmann::json{-1});
  // Row 29 is the last of the first save and row 30 the first of the second, whose timestamps
  // start at 0 again. Both saves went into the same column of group 000.
  EXPECT_EQ(timestamps["value"][29], 29);
  EXPECT_EQ(timestamps["value"][30], 0);
  EXPECT_FALSE(objects.contains("/000/dev8/demods/0/sample/chunkheader"));
  EXPECT_FALSE(objects.contains("/001/dev8/demods/0/sample"));
  EXPECT_EQ(objects["/000/dev8/demods/0/sample"]["attrs"]["nodetype"], "qvDemodSample");
}

// A streamed chunk without samples is stored as one row taken from the node's last sample, so that
// the value is in the file at all. Saving the same node again adds no second row: every column
// keeps length 1.
TEST_F(CreatorTest, AnEmptyChunkLeavesOneRowOfTheLastValueOnce) {
  auto node = demodNode(false, {0}, 0);
  node->lastSample().timestamp = 77;
  node->lastSample().x = 2.5;
  auto saver = creator();
  saver.save({{"/d", node}});
  saver.save({{"/d", node}});
  const auto objects = h5pyDump(file(0, 0))["objects"];
  for (const char* column :
       {"x", "y", "frequency", "phase", "auxin0", "auxin1", "timestamp", "dio", "trigger"}) {
    EXPECT_EQ(objects["/000/d/" + std::string(column)]["shape"], nlohmann::json{1}) << column;
  }
  EXPECT_EQ(objects["/000/d/x"]["value"], nlohmann::json{2.5});
  // y was not set and is NaN. JSON has no such number, so the dump script passes it on as the text
  // "nan".
  EXPECT_EQ(objects["/000/d/y"]["value"], nlohmann::json{"nan"});
  EXPECT_EQ(objects["/000/d/timestamp"]["value"], nlohmann::json{77});
  EXPECT_FALSE(objects.contains("/000/d/chunkheader"));
  EXPECT_TRUE(objects["/000/d"]["attrs"].empty());
}

TEST_F(CreatorTest, AFileAboveTheLimitRollsOverToTheNextNumber) {
  auto saver = creator();
  saver.save({{"/s", doubleNode(false, {0})}});
  // Stretches the file to exactly the limit without writing real data. A file of that size is
  // still continued; one byte more, as set below, makes the next save move to a new file.
  fs::resize_file(file(0, 0), HDF5FileCreator::rolloverBytes);
  saver.save({{"/s", doubleNode(false, {0})}});
  EXPECT_FALSE(fs::exists(file(0, 1)));
  fs::resize_file(file(0, 0), HDF5FileCreator::rolloverBytes + 1);
  saver.save({{"/s", doubleNode(false, {0})}});
  saver.save({{"/s", doubleNode(false, {0})}});
  // Each save adds two values. The first two saves went into file 0, and the last two into file 1,
  // because the number stays at 1 after the roll-over.
  EXPECT_EQ(h5pyDump(file(0, 0))["objects"]["/000/s/value"]["shape"], nlohmann::json{4});
  EXPECT_EQ(h5pyDump(file(0, 1))["objects"]["/000/s/value"]["shape"], nlohmann::json{4});
  EXPECT_EQ(saver.fileNumber(), 1u);
}

TEST_F(CreatorTest, FileModeOneWritesEveryPassIntoAFileOfItsOwn) {
  auto saver = creator(2);
  // In this mode each pass gets its own file and the group number starts at 000 in each. The three
  // chunks start with 0.0, 5.0 and 10.0, so the first value tells which chunk a file holds.
  saver.setFileMode(1);
  saver.save({{"/n", doubleNode(true, {1, 2, 3})}});
  for (uint64_t number = 0; number < 3; ++number) {
    const auto objects = h5pyDump(file(2, number))["objects"];
    EXPECT_EQ(groups(objects), (std::vector<std::string>{"/000", "/000/n"})) << number;
    EXPECT_EQ(objects["/000/n/value"]["value"][0], 5.0 * static_cast<double>(number)) << number;
  }
  EXPECT_FALSE(fs::exists(file(2, 3)));
}

TEST_F(CreatorTest, NamesAreEscapedForTheFileSystem) {
  HDF5FileCreator saver(dir.path.string(), "a<b", 4, 0, false, "", "");
  // The escaped name is used both for the directory and for the file in it. Index 4 is padded to
  // three digits, while 1234 below is written in full.
  EXPECT_EQ(saver.filePath(), (dir.path / "a&lt;b_004" / "a&lt;b_00000.h5").string());
  saver.save({{"/n", doubleNode(true, {1})}});
  EXPECT_TRUE(fs::exists(dir.path / "a&lt;b_004" / "a&lt;b_00000.h5"));
  HDF5FileCreator decoded(dir.path.string(), "r&#233;sum&#233;", 1234, 0, false, "", "");
  EXPECT_EQ(decoded.filePath(), (dir.path / "r&#233;sum&#233;_1234" / "r&#233;sum&#233;_00000.h5").string())
      << "names come decoded from the dispatcher";
  HDF5FileCreator escaping(dir.path.string(), "../up/x", 0, 0, false, "", "");
  // Two levels above the file must be the base directory itself. The slashes and the leading ".."
  // in the name may neither add levels nor lead out of it.
  EXPECT_EQ(fs::path(escaping.filePath()).parent_path().parent_path(), dir.path);
}

TEST_F(CreatorTest, AnAutomaticSaveIntoAnExistingFileWritesOnlyTheLastChunk) {
  auto first = creator(0, true);
  first.save({{"/s", doubleNode(false, {0})}});
  auto second = creator(0, true);
  // A second creator finds the file made by the first and therefore writes just the last chunk of
  // each node. For /n that is the fourth, with 15.0 and 15.5 in group 003, so group 002 does not
  // come into being at all. Group 000 keeps the two values of the first save.
  second.save({{"/n", doubleNode(true, {1, 2, 3, 4})}, {"/s", doubleNode(false, {0, 0})}});
  const auto objects = h5pyDump(file(0, 0))["objects"];
  // The streamed node's k-th chunk goes to group k: its last chunk is the second.
  EXPECT_EQ(groups(objects),
            (std::vector<std::string>{"/000", "/000/s", "/001", "/001/s", "/003", "/003/n"}));
  EXPECT_EQ(objects["/000/s/value"]["shape"], nlohmann::json{2});
  EXPECT_EQ(objects["/001/s/value"]["value"], (nlohmann::json{5.0, 5.5}));
  EXPECT_EQ(objects["/003/n/value"]["value"], (nlohmann::json{15.0, 15.5}));
}

TEST_F(CreatorTest, AFailedSaveClosesItsFileAndTheNextSaveStartsANewOne) {
  auto saver = creator();
  const CoreNodeTree tree{{"/n", doubleNode(true, {1})}};
  saver.save(tree);
  // The second save meets the column /000/n/value that the first one made, and columns of this
  // kind are not replaced. The saver then gives up that file and the next save goes to number 1.
  EXPECT_THROW(saver.save(tree), HDF5Exception);
  saver.save(tree);
  EXPECT_TRUE(fs::exists(file(0, 1)));
  EXPECT_EQ(h5pyDump(file(0, 1))["objects"]["/000/n/value"]["value"], (nlohmann::json{0.0, 0.5}));
  // The failed save must leave the first file closed, readable and with its old values.
  EXPECT_EQ(h5pyDump(file(0, 0))["objects"]["/000/n/value"]["value"], (nlohmann::json{0.0, 0.5}));
}

TEST_F(CreatorTest, TheFileNumberStartsAgainInANewSequenceDirectory) {
  auto saver = creator();
  saver.save({{"/s", doubleNode(false, {0})}});
  // Forces a roll-over so that the file number is 1 before the directory changes. Otherwise the
  // final 0 would not show a restart.
  fs::resize_file(file(0, 0), HDF5FileCreator::rolloverBytes + 1);
  saver.save({{"/s", doubleNode(false, {0})}});
  EXPECT_EQ(saver.fileNumber(), 1u);
  // The new index leads to run_001, where numbering begins at 0 again and does not carry on from
  // the old directory.
  saver.setDirectoryIndex(1);
  saver.save({{"/s", doubleNode(false, {0})}});
  EXPECT_EQ(saver.fileNumber(), 0u);
  EXPECT_TRUE(fs::exists(file(1, 0)));
}

TEST_F(CreatorTest, FolderSizeIsTheSumOfTheSequenceDirectorysFiles) {
  auto saver = creator();
  saver.save({{"/s", doubleNode(false, {0})}});
  { std::ofstream(dir.path / "run_000" / "extra.bin") << "12345"; }
  // The sum takes in any file in the directory, not just those the saver wrote, hence the five
  // bytes of the extra file.
  EXPECT_EQ(saver.streamingFolderSize(), fs::file_size(file(0, 0)) + 5);
  LogCapture log;
  // Nothing was saved under index 9, so its directory does not exist. The size is then reported as
  // 0 with one log message and no exception.
  saver.setDirectoryIndex(9);
  EXPECT_EQ(saver.streamingFolderSize(), 0u);
  EXPECT_EQ(log.count("Getting streaming folder size failed."), 1u);
}

} // namespace
} // namespace testing
} // namespace vextro
