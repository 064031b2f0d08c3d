// The device's user compensation saved into ".cal" files and loaded back,
// against the simulator's Ondra device: the file names, the blocks of the
// read, the writes that fail (a full 1 MiB tmpfs, /dev/full) and the files
// that cannot be loaded.

#include "ImpedanceCompensationFixture.hpp"

#include "LogCapture.hpp"
#include "TempDir.hpp"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

namespace fs = boost::filesystem;
using Entry = StatusMessages::Entry;

// Takes a compensation from the device into a file and back, and checks the file, the status
// messages and what the simulator received. A save reads the user data node, block by block, and
// writes those bytes unchanged; a load parses the file and sends a blob to the node chosen by the
// mode of the record. The device must hold data and its valid flag before a save, which
// deviceHolds sees to. Saving onto a full file system runs in a forked child with a mount of its
// own, which reports its outcome as an exit code.
const char* const userData = "/dev2/system/impedance/calib/user/data";
const char* const userValid = "/dev2/system/impedance/calib/user/valid";
const char* const userBlob = "/dev2/raw/impedance/calib/user/binarydata";
const char* const internalBlob = "/dev2/raw/impedance/calib/internal/binarydata";
// One text for every way in which the read of the data can fail, so the cases that share it are
// told apart by their names alone.
const char* const readFailed = "Cannot read compensation data. Failed to save compensation data.";

/// The ".cal" text of a record of two traces of 50 points for `device`.
std::vector<uint8_t> compensationText(ImpedanceCalibMode_enum mode, const std::string& device) {
  CalibTraces calib;
  calib.device = device;
  calib.mode = mode;
  calib.comment = "saved & loaded";
  calib.setDefaultFreqLimits();
  // Must come before the loop, which adds a current and a voltage range to each of the two traces
  // made here.
  calib.traces = calibTracesOn(logGrid(100, 1e6, 50), 2, distinctCalibValue);
  for (CalibTrace& trace : calib.traces) {
    trace.currentRanges = {1e-3f};
    trace.voltageRanges = {3.0f};
  }
  std::vector<uint8_t> text;
  calib.writeCalibTraceJSON(text);
  return text;
}

/// The blob the device gets for a ".cal" text.
std::vector<uint8_t> blobOf(const std::vector<uint8_t>& text) {
  CalibTraces calib;
  // Takes the same way as a load, from text through the record to the blob. Comparing with it
  // therefore checks what reaches the device, not the parser itself.
  calib.parseCalibTraceJSON(text, "dev2");
  std::vector<uint8_t> blob;
  calib.writeCalibTraceBlob(blob);
  return blob;
}

void writeFile(const fs::path& file, const std::vector<uint8_t>& bytes) {
  // The stream is closed when the function returns, so the bytes are in the file before a test
  // goes on to read it.
  std::ofstream out(file.string(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class CompensationFiles : public ImpedanceCompensationFixture {
protected:
  CompensationFiles() : module(makeModule("dev2", CALIB_MODE_SOL)) {
    // Runs after both members are made, so the folder exists when the module is told its path.
    apply(*module, "path", directory.path().string());
  }

  /// The device holds `text` as its valid user compensation.
  void deviceHolds(const std::vector<uint8_t>& text) {
    // A save needs both nodes: with the flag at 0 it is refused even though the data is there.
    setVectorNode(userData, text);
    simulator.setNode(userValid, 1);
  }
  // Goes through the parameter as a user would, so the name is cleaned by the module. The result
  // is false on failure, with the reason in calibMessages().
  bool save(const std::string& filename) {
    apply(*module, "filename", filename);
    return module->saveUserCompensation();
  }
  bool load(const std::string& filename) {
    apply(*module, "filename", filename);
    return module->loadUserCompensation();
  }
  // Needs at least one message, so call it after a save or a load.
  const Entry& lastMessage() { return module->calibMessages().entries().back(); }

  // Declared before the module and so destroyed after it: the folder outlives its user.
  TempDir directory;
  ImpedanceModulePtr module;
};

TEST_F(CompensationFiles, SavedBlocksMakeTheFileByteForByte) {
  const std::vector<uint8_t> text = compensationText(CALIB_MODE_SOL, "dev2");
  // More than 2048 bytes make at least three blocks of 1024, which the cases with a missing block
  // rely on for the same text. At most 1 MiB keeps a shift of 1 << 20 beyond its end.
  ASSERT_GT(text.size(), 2048u);
  ASSERT_LE(text.size(), 1u << 20);
  deviceHolds(text);
  const fs::path file = directory.path() / "name.cal";
  const fs::path expected = directory.path() / "expected";
  writeFile(expected, text);
  const std::vector<Entry> saved = {
      {StatusMessages::information, "Successfully saved user compensation as 'name.cal'."}};
  // Three blocks placed at their offsets make the same file in whatever order they come.
  for (const nlohmann::json& order : {nlohmann::json(), nlohmann::json({2, 0, 1})}) {
    SCOPED_TRACE(order.dump());
    // The added 4 keeps the division from leaving a fourth block: 3001 bytes go out as 1004, 1004
    // and 993, while blocks of 1000 would leave one byte over.
    simulator.call("serve_vector",
                   {{"path", userData}, {"frame_bytes", text.size() / 3 + 4}, {"order", order}});
    const size_t since = receivedCount();
    ASSERT_TRUE(save("name"));
    // cmp returns 0 only when both files have the same length and bytes.
    EXPECT_EQ(std::system(("cmp -s '" + file.string() + "' '" + expected.string() + "'").c_str()), 0);
    // Comparing the whole list in both rounds also shows that a save clears the messages of the
    // one before.
    EXPECT_EQ(module->calibMessages().entries(), saved);
    // The read lasts as long as its subscription.
    EXPECT_EQ(simulator.received(session, MSG_SUBSCRIBE, since).size(), 1u);
    EXPECT_EQ(simulator.received(session, MSG_UNSUBSCRIBE, since).size(), 1u);
  }

  // Loaded again, it reaches the device as its blob, which is stored then.
  const size_t since = receivedCount();
  ASSERT_TRUE(load("name"));
  EXPECT_EQ(vectorNode(userBlob), blobOf(text));
  EXPECT_EQ(module->calibMessages().entries(),
            (std::vector<Entry>{
                {StatusMessages::information, "Successfully loaded user compensation 'name.cal'."}}));
  const nlohmann::json stores = simulator.received(session, MSG_SET_INTEGER, since);
  EXPECT_EQ(integerSets(since),
            (std::vector<IntegerSet>{{"/dev2/system/impedance/calib/internal/store", 1}}));
  // The store command must come after the last block of the blob, or the device would store data
  // that is not complete.
  EXPECT_GT(stores.at(0).at("seq").get<size_t>(),
            vectorBlocks(userBlob, since).back().at("seq").get<size_t>());
  EXPECT_TRUE(module->calibTraces().traces.empty()) << "the loaded record is not kept";
}

TEST_F(CompensationFiles, NamesAreMadeSafeAlikeForSavingAndLoading) {
  deviceHolds(compensationText(CALIB_MODE_SOL, "dev2"));
  // Saving into a subfolder makes an escape visible: a name that climbed up would land in the
  // temporary folder, which the last check counts.
  const fs::path inner = directory.path() / "inner";
  fs::create_directory(inner);
  apply(*module, "path", inner.string());
  // Parent folders and separators of both kinds are dropped, so "../x/y" becomes "xy". An
  // ampersand is encoded once: "a&b" becomes "a&amp;b", but "&amp;" stays as it is.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"../x/y", "xy.cal"}, {"a&b", "a&amp;b.cal"}, {"..\\up", "up.cal"}, {"&amp;", "&amp;.cal"}};
  for (const auto& name : names) {
    SCOPED_TRACE(name.first);
    ASSERT_TRUE(save(name.first));
    EXPECT_TRUE(fs::is_regular_file(inner / name.second));
    EXPECT_EQ(lastMessage().second, "Successfully saved user compensation as '" + name.second + "'.");
    // Loads by the raw name, which finds the file only if loading cleans the name in the same way
    // as saving.
    ASSERT_TRUE(load(name.first));
    EXPECT_EQ(lastMessage().second, "Successfully loaded user compensation '" + name.second + "'.");
  }
  // Four names make four separate files, and the temporary folder holds nothing but the subfolder
  // itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(inner), fs::directory_iterator()), 4);
  EXPECT_EQ(std::distance(fs::directory_iterator(directory.path()), fs::directory_iterator()), 1)
      << "nothing beside";
}

TEST_F(CompensationFiles, SavingWritesNoFileWithoutWholeData) {
  const std::vector<uint8_t> text = compensationText(CALIB_MODE_SOL, "dev2");
  // serve is merged into the request that tells the simulator how to send the vector; directory is
  // a subfolder of the temporary folder, empty for the folder itself.
  struct Case {
    const char* name;
    bool valid;
    std::string filename;
    nlohmann::json serve;
    const char* directory;
    Entry message;
  };
  // The read faults leave blocks out, move them or announce a wrong total. The order {0, 2} skips
  // block 1, so the end of the data arrives although the middle is missing; 0x8000000 announces
  // 134217728, far above the real size.
  const std::vector<Case> cases = {
      {"no valid compensation",
       false,
       "name",
       {},
       "",
       {StatusMessages::error, "No valid user compensation found."}},
      {"no file name",
       true,
       "",
       {},
       "",
       {StatusMessages::error, "Filename cannot be empty. Will not save user compensation."}},
      {"no block within 500 ms", true, "name", {{"frames", {0, 0}}}, "", {StatusMessages::error, readFailed}},
      {"the last block missing",
       true,
       "name",
       {{"frame_bytes", 1024}, {"frames", {0, -1}}},
       "",
       {StatusMessages::error, readFailed}},
      {"a block in the middle missing",
       true,
       "name",
       {{"frame_bytes", 1024}, {"order", {0, 2}}},
       "",
       {StatusMessages::error, readFailed}},
      {"blocks beyond the total",
       true,
       "name",
       {{"shift", 1 << 20}},
       "",
       {StatusMessages::error, readFailed}},
      {"a total above any compensation",
       true,
       "name",
       {{"total", 0x8000000}},
       "",
       {StatusMessages::error, readFailed}},
      {"no such directory",
       true,
       "name",
       {},
       "missing",
       {StatusMessages::error, "Cannot open file name.cal. Failed to save compensation data."}},
  };
  deviceHolds(text);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simulator.setNode(userValid, c.valid ? 1 : 0);
    // A copy, since the case is const. A null value turns into an object when the path is added.
    nlohmann::json serve = c.serve;
    serve["path"] = userData;
    simulator.call("serve_vector", serve);
    // The folder "missing" is never created, so there the file cannot be opened although the read
    // went well.
    apply(*module, "path", (directory.path() / c.directory).string());
    LogCapture log;
    EXPECT_FALSE(save(c.filename));
    EXPECT_EQ(module->calibMessages().entries(), std::vector<Entry>{c.message}) << "earlier messages cleared";
    // The message goes to the log as well, and just once.
    EXPECT_EQ(log.count(c.message.second), 1u);
    // Checked after every case: a failed save must not leave an empty or partial file.
    EXPECT_TRUE(fs::is_empty(directory.path()));
  }
  // A read that failed leaves neither its subscription nor its late
  // blocks behind: the next one works.
  simulator.call("serve_vector", {{"path", userData}});
  apply(*module, "path", directory.path().string());
  EXPECT_TRUE(save("name"));
}

TEST_F(CompensationFiles, AWriteThatFailsLeavesNoFile) {
  deviceHolds(compensationText(CALIB_MODE_SOL, "dev2"));
  // The file name leads to a device that is always full.
  fs::create_symlink("/dev/full", directory.path() / "full.cal");
  // /dev/full can be opened but refuses each write for lack of space, so this reaches the write
  // error and not the one for opening.
  EXPECT_FALSE(save("full"));
  EXPECT_EQ(lastMessage(),
            (Entry{StatusMessages::error, "Cannot write file full.cal. Failed to save compensation data."}));
  // symlink_status looks at the link itself. Following it would find /dev/full, which still exists
  // after the link is removed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(directory.path() / "full.cal")));
}

/// Exit codes of the save on a full file system, run in a child process.
enum FullFilesystemOutcome : int {
  fullSaveFailed = 0,
  fullSaveSucceeded = 1,
  fullFileLeft = 2,
  fullWrongMessage = 3,
  fullFillerChanged = 4,
  // Kept apart from the other codes, so that the parent can skip the test instead of failing it.
  fullNoNamespace = 77,
};

bool writeProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY);
  if (fd < 0) {
    return false;
  }
  // The text goes out in a single write because the kernel accepts an id map only once; a partial
  // write counts as a failure.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

/// A private mount of a 1 MiB tmpfs on `directory`, nearly full, then the
/// save of 64 KiB into it. Runs in a single-threaded child of the test.
int saveOnAFullFilesystem(const fs::path& directory, uint16_t port) {
  // Read before unshare: in the new user namespace the ids are not mapped yet and would come back
  // as the overflow id.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  // The order matters. The new user namespace gives the right to mount, setgroups must be denied
  // before an unprivileged process may write gid_map, and the mounts are made private before the
  // tmpfs is added, so that it stays invisible outside. The first step that fails ends the chain.
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !writeProcFile("/proc/self/setgroups", "deny") ||
      !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("qvtest", directory.c_str(), "tmpfs", 0, "size=1m") != 0) {
    return fullNoNamespace;
  }
  // 1048576 - 16384 = 1032192 bytes, which leaves at most 16 KiB for a save of 64 KiB.
  const std::vector<uint8_t> filler((1 << 20) - 16 * 1024, 0x5a);
  writeFile(directory / "filler", filler);
  // Declared before the module, which holds a pointer to it.
  ChildExceptionSlot failures;
  auto module = boost::make_shared<impl::ImpedanceModuleImpl>(&failures, "127.0.0.1", port, 6, "", "session");
  for (const std::pair<const char*, std::string>& set :
       {std::make_pair("device", std::string("dev2")), std::make_pair("path", directory.string()),
        std::make_pair("filename", std::string("big"))}) {
    module->set(set.first, set.second);
    module->run();
  }
  if (module->saveUserCompensation()) {
    return fullSaveSucceeded;
  }
  if (fs::exists(directory / "big.cal")) {
    return fullFileLeft;
  }
  // The file could be opened, so the error must name the write. The checks run in order and the
  // first that fails decides the exit code.
  if (module->calibMessages().entries().back().second !=
      "Cannot write file big.cal. Failed to save compensation data.") {
    return fullWrongMessage;
  }
  // The filler must keep its size: neither the failed save nor its clean-up may touch another
  // file.
  return fs::file_size(directory / "filler") == filler.size() ? fullSaveFailed : fullFillerChanged;
}

// Forks while the test process has no thread but its own: the module is
// made in the child.
class CompensationOnAFullFilesystem : public ImpedanceCompensationFixture {
protected:
  TempDir directory;
};

TEST_F(CompensationOnAFullFilesystem, ACompensationThatDoesNotFitIsRemoved) {
  // The bytes are no ".cal" text, which a save does not mind. What counts is the size, four times
  // the space left.
  setVectorNode(userData, std::vector<uint8_t>(64 * 1024, '7'));
  simulator.setNode(userValid, 1);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it runs none of the destructors or exit handlers that
  // belong to the parent, such as the removal of the temporary folder.
  if (child == 0) {
    ::_exit(saveOnAFullFilesystem(directory.path(), simulator.port()));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit code, so this must hold before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == fullNoNamespace) {
    GTEST_SKIP() << "no private mount of a tmpfs can be made here";
  }
  EXPECT_EQ(WEXITSTATUS(status), fullSaveFailed) << "1 saved, 2 file left, 3 other message, 4 filler changed";
}

TEST_F(CompensationFiles, FilesThatCannotBeLoadedReachNoDevice) {
  const fs::path dir = directory.path();
  // Four kinds of bad file: no bytes at all, valid JSON without traces, JSON cut off inside a key,
  // and an internal calibration of another device.
  writeFile(dir / "empty.cal", {});
  writeFile(dir / "notraces.cal", std::vector<uint8_t>{'{', '}'});
  writeFile(dir / "broken.cal", std::vector<uint8_t>{'{', '"', 'H'});
  writeFile(dir / "foreign.cal", compensationText(CALIB_MODE_INTERNAL, "dev9"));
  // Begins with the quote that closes the file name in the message.
  const std::string original = "'. \nPlease make sure you are using an original compensation file.";
  struct Case {
    std::string filename;
    Entry message;
  };
  const std::vector<Case> cases = {
      {"", {StatusMessages::error, "Please choose a file to load a user compensation."}},
      {"name", {StatusMessages::error, "File 'name.cal' does not exist."}},
      {"empty", {StatusMessages::error, "Failed to load user compensation 'empty.cal" + original}},
      {"notraces", {StatusMessages::error, "Failed to load user compensation 'notraces.cal" + original}},
      {"foreign",
       {StatusMessages::error,
        "Failed to load user compensation 'foreign.cal'. Internal calibration cannot be transferred between "
        "devices."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filename);
    const size_t since = receivedCount();
    EXPECT_FALSE(load(c.filename));
    EXPECT_EQ(module->calibMessages().entries(), std::vector<Entry>{c.message});
    // Both nodes and the store command are checked, as a bad file must not change the device in
    // any way.
    EXPECT_TRUE(vectorBlocks(userBlob, since).empty());
    EXPECT_TRUE(vectorBlocks(internalBlob, since).empty());
    EXPECT_TRUE(integerSets(since).empty());
  }
  EXPECT_FALSE(load("broken"));
  EXPECT_EQ(lastMessage().first, StatusMessages::error);
  // The rest of this message is not fixed here, so only its beginning is compared: rfind from
  // position 0 returns 0 just when the text starts with it.
  EXPECT_EQ(lastMessage().second.rfind("Failed to load user compensation 'broken.cal'. ", 0), 0u)
      << lastMessage().second;
}

TEST_F(CompensationFiles, TheNodeFollowsTheModeOfTheLoadedRecord) {
  // Set to the mode that does not fit the first file. If the load went by the module's mode, the
  // user record would land in the internal node.
  module->calibTraces().mode = CALIB_MODE_INTERNAL;
  const fs::path dir = directory.path();
  // A record of another device is accepted in this mode; only internal calibrations are bound to
  // their device.
  const std::vector<uint8_t> user = compensationText(CALIB_MODE_SOL, "dev9");
  // Upper case on purpose: the device name has to match "dev2" regardless of case.
  const std::vector<uint8_t> internal = compensationText(CALIB_MODE_INTERNAL, "DEV2");
  writeFile(dir / "user.cal", user);
  writeFile(dir / "internal.cal", internal);
  ASSERT_TRUE(load("user"));
  EXPECT_EQ(vectorNode(userBlob), blobOf(user));
  EXPECT_TRUE(vectorNode(internalBlob).empty());
  ASSERT_TRUE(load("internal"));
  EXPECT_EQ(vectorNode(internalBlob), blobOf(internal));
  EXPECT_EQ(module->calibTraces().mode, CALIB_MODE_INTERNAL);
}

} // namespace
} // namespace testing
} // namespace vextro
