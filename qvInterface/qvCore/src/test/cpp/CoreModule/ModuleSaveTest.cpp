// The common save settings of a module, against the simulator: the "save/"
// parameters, saving on request and on read into the session directory
// under HOME, per-node saves, and failures reaching the caller.

#include "../HDF5Interface/HDF5NodeBuilders.hpp"
#include "SaveTestModule.hpp"
#include "SaveTestSupport.hpp"

#include "ChildExceptionSlot.hpp"
#include "CoreNode/qvData.hpp"
#include "LogCapture.hpp"
#include "SimulatorProcess.hpp"
#include "ThrownMessage.hpp"
#include "WaitFor.hpp"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <fstream>

namespace vextro {
namespace testing {
namespace {

namespace fs = boost::filesystem;

// Drives a module's save settings through its calls and checks the parameter values, the files and
// the log that result. The fixture starts a simulator for each test, and makeModule builds a
// module around the single result node made here. A save ends some time after the call that asked
// for it, so the tests set "save/save" to 1 and poll until it reads 0 before they look at the
// disk. A failed save comes back as an exception from a later module call, which can be one of the
// polls.
CoreNodeTree results() { return {{"/dev8/value", doubleNode(false, {1}, 4)}}; }

class ModuleSaveTest : public SaveDirTest {
protected:
  // The module gets the address of the fixture's slot, so it must not outlive the fixture. An
  // empty base directory makes it save below HOME.
  std::unique_ptr<SaveTestModule> makeModule(const std::string& baseDirectory) {
    return std::make_unique<SaveTestModule>(
        boost::make_shared<SaveTestModuleImpl>(&slot, sim.port(), baseDirectory, results()));
  }
  /// Polls "save/save" as a user would until it reads 0.
  void waitForSave(SaveTestModule& module) {
    // A failed ASSERT leaves only this helper, so the calling test goes on after a timeout. getInt
    // can also throw the error of a failed save, which then passes through to the caller.
    ASSERT_TRUE(waitFor([&] { return module.getInt("save/save") == 0; })) << "save/save never returned to 0";
  }
  int64_t savedValue(const CoreNodeTree& tree) {
    return qvData<CoreInteger>::sameType(tree.at("/save/save"))->lastDataChunk()->samples.back().value;
  }

  SimulatorProcess sim;
  ChildExceptionSlot slot;
};

TEST_F(ModuleSaveTest, DefaultsAndClamps) {
  auto module = makeModule(dir());
  EXPECT_EQ(module->getInt("save/fileformat"), 0);
  EXPECT_EQ(module->getString("save/directory"), dir());
  EXPECT_EQ(module->getString("save/filename"), "run");
  EXPECT_EQ(module->getString("save/csvseparator"), ";");
  EXPECT_EQ(module->getString("save/csvlocale"), "C");
  EXPECT_EQ(module->getInt("save/save"), 0);
  EXPECT_EQ(module->getInt("save/saveonread"), 0);

  const struct {
    std::string path;
    int64_t value;
    int64_t stored;
  } cases[] = {
      {"save/fileformat", 7, 4}, {"save/fileformat", -1, 0}, {"save/saveonread", 2, 1}, {"save/saveonread", -3, 0}};
  for (const auto& c : cases) {
    // A new capture for each row, so the count of one covers this set alone. The file format is
    // held within 0 to 4 and saveonread within 0 to 1, and the message shows the path with a
    // leading slash although it was set without one.
    LogCapture log;
    module->set(c.path, c.value);
    EXPECT_EQ(module->getInt(c.path), c.stored) << c.path;
    EXPECT_EQ(log.count("Module parameter /" + c.path + " clamped from " + std::to_string(c.value) + " to " +
                        std::to_string(c.stored)),
              1u)
        << c.path;
  }
}

TEST_F(ModuleSaveTest, FileNamesAreCleanedWhenSetAndRestartARunningModule) {
  auto module = makeModule(dir());
  // Slashes, backslashes and a leading ".." before a name are dropped, and special characters
  // become entities. An ampersand that already begins an entity is not escaped again. Names of
  // nothing but dots and slashes stay as given; it is the save that refuses them.
  const std::pair<std::string, std::string> cases[] = {
      {"../run/a<b", "runa&lt;b"}, {"a&b", "a&amp;b"}, {"x\\y/z", "xyz"}, {"&#46;&#46;", "&#46;&#46;"},
      {".", "."},          {"..", ".."},        {"../..", "../.."}};
  for (const auto& [name, cleaned] : cases) {
    module->set("save/filename", name);
    EXPECT_EQ(module->getString("save/filename"), cleaned) << name;
  }
  EXPECT_EQ(module->impl().resets, 0) << "a finished module is not reset";
  module->execute();
  module->set("save/filename", "other");
  module->getString("save/filename");
  // One reset belongs to the execute and one to the new name, which restarts the module because it
  // is now running.
  EXPECT_EQ(module->impl().resets, 2);
}

TEST_F(ModuleSaveTest, EachRequestedSaveGoesIntoTheNextSequenceDirectoryUnderHome) {
  // HOME must point to the test directory before the module saves, since the empty base directory
  // below makes it fall back to HOME.
  ScopedHome home(dir());
  auto module = makeModule("");
  const std::string session =
      dir() + "/Valtor Instruments/Corvane/WebServer/" + SaveTestModuleImpl::sessionDirectory;
  // The sequence directory counts up with each save, run_000 and then run_001, while the file
  // inside starts at 00000 every time.
  for (int i = 0; i < 2; ++i) {
    module->set("save/save", int64_t{1});
    waitForSave(*module);
    EXPECT_TRUE(fs::is_regular_file(session + "/run_00" + std::to_string(i) + "/run_00000.mat")) << i;
  }
  // Format 1 writes a CSV file named after the node path, with underscores for slashes. The
  // directory count carries on across the change of format, hence run_002.
  module->set("save/fileformat", int64_t{1});
  module->set("save/save", int64_t{1});
  waitForSave(*module);
  EXPECT_EQ(readFile(session + "/run_002/dev8_value_00000.csv").empty(), false);
}

TEST_F(ModuleSaveTest, SaveOnReadReportsTheSaveInTheSameRead) {
  auto module = makeModule(dir());
  module->set("save/saveonread", int64_t{1});
  CoreNodeTree first;
  // This one read starts the save, reports "save/save" as 1 and still hands over the result chunk.
  module->read(first);
  EXPECT_EQ(savedValue(first), 1);
  EXPECT_EQ(first.at("/dev8/value")->chunkCount(), 1u);
  waitForSave(*module);
  EXPECT_TRUE(fs::exists(dir() + "/" + SaveTestModuleImpl::sessionDirectory + "/run_000/run_00000.mat"));
  module->set("save/saveonread", int64_t{0});
  CoreNodeTree second;
  module->read(second);
  EXPECT_EQ(savedValue(second), 0);
}

TEST_F(ModuleSaveTest, ASaveOnReadThatEndsBeforeTheReadCollectsIsStillReported) {
  auto module = makeModule(dir());
  module->impl().lateReader = true;
  module->set("save/saveonread", int64_t{1});
  CoreNodeTree reported;
  module->read(reported);
  // The save is already over when the read collects its values, yet the read must still show 1.
  // The wait after it proves that the value does not stay there.
  EXPECT_EQ(savedValue(reported), 1);
  waitForSave(*module);
  // Unsubscribed, "save/save" is in no read: nothing keeps it at 1.
  module->unsubscribe("save/save");
  CoreNodeTree unreported;
  module->read(unreported);
  EXPECT_EQ(unreported.count("/save/save"), 0u);
  waitForSave(*module);
  // The second read saved as well: being unsubscribed hides "save/save" from the read but does not
  // stop the save.
  EXPECT_TRUE(fs::exists(dir() + "/" + SaveTestModuleImpl::sessionDirectory + "/run_001/run_00000.mat"));
}

TEST_F(ModuleSaveTest, AFailedSaveIsRaisedByTheNextCallAndSaveReturnsToZero) {
  // A regular file stands where the base directory needs a parent, so creating "plain/sub" must
  // fail.
  std::ofstream(path("plain")) << "x";
  auto module = makeModule(path("plain/sub"));
  LogCapture log(logging::error);
  module->set("save/save", int64_t{1});
  const std::string message = thrownMessage([&] { waitForSave(*module); });
  // rfind from position 0 tests the start of the message only, which leaves room for further
  // detail after it.
  EXPECT_EQ(message.rfind("Could not create directory '" + path("plain/sub") + "'.", 0), 0u) << message;
  EXPECT_TRUE(log.contains("Could not create directory")) << "and logged by the saver";
  // The error is raised once; this next call goes through and finds the request cleared.
  EXPECT_EQ(module->getInt("save/save"), 0);
}

TEST_F(ModuleSaveTest, ASaveUnderDotsAloneIsRefusedByName) {
  auto module = makeModule(dir());
  for (const std::string name : {".", "..", "../.."}) {
    module->set("save/filename", name);
    module->set("save/save", int64_t{1});
    EXPECT_EQ(thrownMessage([&] { waitForSave(*module); }), "Invalid file name '" + name + "'.");
    EXPECT_EQ(module->getInt("save/save"), 0);
  }
  // The names are refused before anything is created, so not even a session directory is left
  // behind.
  EXPECT_TRUE(fs::is_empty(dir()));
}

TEST_F(ModuleSaveTest, NodeSavesWaitForARequestedSaveUnlessAutomatic) {
  // The counts below hold only while nothing takes saves off the queue; the implementation is used
  // bare here, without an execute.
  SaveTestModuleImpl module(&slot, sim.port(), dir(), results());
  const auto& saver = module.saving.saver();
  FileFormatProperties manual = module.saving.properties();
  FileFormatProperties automatic = manual;
  // The save mode is the only difference between the two sets of properties, so it alone decides
  // whether a node save is held back.
  automatic.saveMode = 2;
  const qvNode::Ptr_t node = doubleNode(false, {1});

  module.saving.saveNode(node, "/dev8/value", manual, "sweep", "PellasLI");
  EXPECT_EQ(saver->queuedCount(), 1u);
  // Nothing carries out this request, so it stays outstanding for the two calls that follow: the
  // manual one is skipped and the automatic one is queued.
  module.parameters().at("/save/save")->set(int64_t{1});
  module.saving.saveNode(node, "/dev8/value", manual, "sweep", "PellasLI");
  EXPECT_EQ(saver->queuedCount(), 1u) << "not while a requested save is outstanding";
  module.saving.saveNode(node, "/dev8/value", automatic, "sweep", "PellasLI");
  EXPECT_EQ(saver->queuedCount(), 2u);
  // Queueing a save leaves the caller's node with its chunk.
  EXPECT_EQ(node->chunkCount(), 1u);
}

} // namespace
} // namespace testing
} // namespace vextro
