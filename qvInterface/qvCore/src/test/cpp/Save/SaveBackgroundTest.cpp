// The background saver: moving and copying into jobs, the device-path
// filter, the bound of automatic saves, failures, and what a stop and a
// destruction do with queued jobs.

#include "../HDF5Interface/HDF5NodeBuilders.hpp"
#include "SaveTestSupport.hpp"

#include "ChildExceptionSlot.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"
#include "Save/SaveBackground.hpp"
#include "WaitFor.hpp"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace vextro {
namespace testing {
namespace {

namespace fs = boost::filesystem;

// The saver is built but not started, so each test decides whether jobs pile up in the queue or
// get written.
class SaveBackgroundTest : public SaveDirTest {
protected:
  FileFormatProperties properties(int32_t format = 0, int32_t mode = 0) const {
    FileFormatProperties result;
    result.fileFormat = format;
    result.saveMode = mode;
    result.directory = dir();
    return result;
  }
  std::string session() const { return path("session"); }
  /// Waits until the saver has written everything it was given.
  void drain() {
    // The saver must have been started, or the queue never empties. A timeout leaves only this
    // helper, since a fatal assertion returns from the function it stands in; the calling test
    // runs on with the failure recorded.
    ASSERT_TRUE(waitFor([this] { return saver->queuedCount() == 0; }));
  }
  /// Data lines of a CSV data file (the first line names the columns).
  size_t csvRows(const std::string& file) const {
    const std::string text = readFile(session() + "/" + file);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) - 1;
  }

  // Declared before the saver, which receives its address: members are destroyed in reverse order,
  // so the slot outlives the saver.
  ChildExceptionSlot slot;
  SaveBackground::Ptr_t saver = boost::make_shared<SaveBackground>("SaveBackgroundTest", &slot, "session");
};

TEST_F(SaveBackgroundTest, SaveMovesTheChunksOutWhileSaveNodeCopiesThem) {
  CoreNodeTree tree{{"/dev8/value", doubleNode(true, {1, 2})}};
  // The return value is the queue length including the new job. The tree keeps both chunks here,
  // so the save that follows still has data to move out.
  EXPECT_EQ(saver->saveNode(tree, "run", properties(), "sweep", "PellasLI"), 1u);
  EXPECT_EQ(tree.at("/dev8/value")->chunkCount(), 2u);
  EXPECT_EQ(saver->save(tree, "run", properties()), 2u);
  ASSERT_EQ(tree.count("/dev8/value"), 1u) << "the caller's node stays";
  // The node object remains in the caller's tree, emptied of its chunks, and can go on collecting.
  EXPECT_EQ(tree.at("/dev8/value")->chunkCount(), 0u);
  EXPECT_EQ(saver->queuedCount(), 2u);
}

TEST_F(SaveBackgroundTest, SaveModeOneTakesOnlyTheSelectedChunks) {
  const auto node = doubleNode(true, {1, 2, 3}, 2);
  // Bit 0 of the chunk status marks a chunk as selected. With three chunks of two samples, mode 1
  // writes the two rows of the marked chunk, while mode 0 writes all six.
  node->chunkHeader(1)->status |= 1;
  saver->start();
  saver->saveNode({{"/dev8/value", node}}, "sel", properties(1, 1), "", "");
  saver->saveNode({{"/dev8/value", node}}, "all", properties(1, 0), "", "");
  drain();
  EXPECT_EQ(csvRows("sel_000/dev8_value_00000.csv"), 2u);
  EXPECT_EQ(csvRows("all_000/dev8_value_00000.csv"), 6u);
}

TEST_F(SaveBackgroundTest, OnlyDeviceNodesAreWritten) {
  saver->start();
  // A path passes when its first component is "dev" in either case followed directly by digits.
  // "/device8" and "/dev" therefore fail, as does "/sweep".
  CoreNodeTree tree{{"/dev8/value", doubleNode(false, {1})},
                    {"/DEV9/value", doubleNode(false, {1})},
                    {"/sweep/value", doubleNode(false, {1})},
                    {"/device8/value", doubleNode(false, {1})},
                    {"/dev/value", doubleNode(false, {1})}};
  saver->save(tree, "run", properties(1));
  CoreNodeTree parameters{{"/save/save", doubleNode(false, {1})}};
  saver->save(parameters, "params", properties(1));
  drain();
  // A set makes the comparison independent of the order in which the directory is listed.
  std::set<std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(session() + "/run_000")) {
    files.insert(entry.path().filename().string());
  }
  EXPECT_EQ(files, (std::set<std::string>{"dev8_value_00000.csv", "DEV9_value_00000.csv", "structure.xml"}));
  EXPECT_FALSE(fs::exists(session() + "/params_000")) << "module parameters alone give no file";
}

TEST_F(SaveBackgroundTest, OnlyAutomaticSavesDropTheOldestJobBeyondTwentyQueued) {
  const CoreNodeTree tree{{"/dev8/value", doubleNode(false, {1})}};
  // Mode 3 is not bounded: the 21 jobs all stay, which already puts the queue beyond the limit of
  // twenty.
  for (uint64_t i = 1; i <= 21; ++i) {
    EXPECT_EQ(saver->saveNode(tree, "n" + std::to_string(i), properties(0, 3), "", ""), i);
  }
  LogCapture log;
  // Mode 2 is the bounded one. The oldest job, n1, makes room although it was not an automatic
  // save itself, so the count remains 21 instead of reaching 22.
  EXPECT_EQ(saver->saveNode(tree, "auto", properties(0, 2), "", ""), 21u);
  EXPECT_EQ(saver->queuedCount(), 21u);
  EXPECT_EQ(log.count("Automatic save of 'n1' dropped: more than 20 saves are waiting."), 1u);
  // The queue is still over the limit here, yet each of these modes adds its job without dropping
  // another.
  for (const int32_t mode : {0, 1, 3}) {
    const uint64_t before = saver->queuedCount();
    EXPECT_EQ(saver->saveNode(tree, "m", properties(0, mode), "", ""), before + 1) << mode;
  }
}

TEST_F(SaveBackgroundTest, AFailedJobIsLoggedHandedOverOnceAndTheSaverGoesOn) {
  saver->start();
  LogCapture log(logging::error);
  CoreNodeTree first{{"/dev8/value", doubleNode(false, {1})}};
  // Format 5 does not exist. The call only queues the job, so the error arises later, when the
  // saver writes it.
  saver->save(first, "run", properties(5));
  drain();
  EXPECT_TRUE(log.contains("Exception: Invalid file format: 5.")) << "logged with its report";
  // Taking the failure also clears it, so the second call below returns null.
  const std::exception_ptr failure = saver->takeFailure();
  ASSERT_TRUE(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const QVAPIException& e) {
    EXPECT_STREQ(e.what(), "Invalid file format: 5.");
  }
  EXPECT_FALSE(saver->takeFailure());

  CoreNodeTree second{{"/dev8/value", doubleNode(false, {1})}};
  // The failed job claimed no sequence number, so this save of the same name still gets run_000.
  saver->save(second, "run", properties(0));
  drain();
  EXPECT_TRUE(fs::exists(session() + "/run_000/run_00000.mat"));
  EXPECT_FALSE(saver->takeFailure());
}

TEST_F(SaveBackgroundTest, AStopWritesTheQueuedJobs) {
  for (int i = 0; i < 5; ++i) {
    CoreNodeTree tree{{"/dev8/value", doubleNode(false, {1})}};
    saver->save(tree, "run", properties(0));
  }
  // Starting after all five jobs are queued and stopping at once shows that a stop lets the queue
  // run empty before the saver finishes.
  saver->start();
  saver->stop();
  ASSERT_TRUE(waitFor([this] { return saver->isFinished(); }));
  EXPECT_EQ(saver->queuedCount(), 0u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(fs::exists(session() + "/run_00" + std::to_string(i) + "/run_00000.mat")) << i;
  }
}

TEST_F(SaveBackgroundTest, JobsOfASaverThatNeverRanAreLoggedAsDiscarded) {
  LogCapture log(logging::error);
  // Moving the chunks out for the first save leaves both nodes in the tree, so the second job also
  // reports two nodes.
  CoreNodeTree tree{{"/dev8/value", doubleNode(false, {1})}, {"/dev8/other", doubleNode(false, {1})}};
  saver->save(tree, "first", properties());
  saver->saveNode(tree, "second", properties(), "", "");
  // Destroys the saver with both jobs still queued; the log capture has to exist before this point
  // to see the messages.
  saver.reset();
  for (const std::string name : {"first", "second"}) {
    EXPECT_EQ(log.count("Save of '" + name +
                        "' with 2 node(s) discarded: the background saver was destroyed before writing it."),
              1u)
        << name;
  }
}

} // namespace
} // namespace testing
} // namespace vextro
