// The AWG module's compile step with a scripted compiler against the
// simulator's AWG devices: the status text line by line, the compiler's
// configuration per family, file and string sources and their image names,
// the compiler's failures, warnings and interruption, names that would
// leave their folders, no cores, and one compilation at a time in the
// process.

#include "AwgModuleFixture.hpp"

#include "CoreModule/AWG/ElfChecksum.hpp"
#include "LogCapture.hpp"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using namespace std::chrono_literals;
namespace fs = boost::filesystem;
using Lines = std::vector<std::string>;

// Channel grouping 1 makes index 1 of dev8 stand for two cores, which the device knows as 2 and 3.
// The test follows one source through both compilations, the two image files and the two uploads.
TEST_F(AwgModuleFixture, ASourceStringCompilesAfterExecuteForEachCoreThenUploads) {
  simulator.setNode("/dev8/system/awg/channelgrouping", 1);
  makeModule();
  module->set("device", std::string("dev8"));
  module->set("index", int64_t(1));
  module->set("compiler/sourcestring", std::string("wait(10);"));
  applySets();
  EXPECT_EQ(module->getString("compiler/statusstring"), "Compilation started");
  EXPECT_EQ(module->getInt("compiler/status"), -1);
  // That nothing happens can only be seen after a wait: the module thread gets 20 ms in which it
  // could start compiling too early.
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(compiler.done().empty()) << "nothing compiles before execute";

  module->execute();
  waitIdle("compiler/sourcestring");
  // Both cores compile before the first upload starts. The compile lines count the cores from 1,
  // the upload lines give the device's own core numbers.
  EXPECT_EQ(statusLines(),
            (Lines{"Compilation started", "Detected 1 devices with a total of 2 AWG cores.",
                   "Compiling source string for core 1 of 2", "Compilation successful",
                   "Compiling source string for core 2 of 2", "Compilation successful",
                   "Uploading ELF file to device dev8, core 2", "File successfully uploaded",
                   "Uploading ELF file to device dev8, core 3", "File successfully uploaded"}));
  const auto done = compiler.done();
  ASSERT_EQ(done.size(), 2u);
  // The configuration counts cores from 0, unlike the status text, and both compilations get the
  // same unchanged source.
  for (uint64_t core = 0; core < 2; ++core) {
    EXPECT_EQ(done[core].config.coreIndex, core);
    EXPECT_EQ(done[core].config.coreCount, 2u);
    EXPECT_EQ(done[core].mode, "string");
    EXPECT_EQ(done[core].source, "wait(10);");
  }
  // The parameter holds the common name without a core number; only the files on disk carry the
  // prefix 0 or 1.
  EXPECT_EQ(module->getString("elf/file"), "awg_default.elf");
  const std::string first = fileContents(elfFolder() / "0awg_default.elf");
  const std::string second = fileContents(elfFolder() / "1awg_default.elf");
  ASSERT_FALSE(first.empty());
  // The images differ although the source is the same, so the comparisons below would notice two
  // swapped uploads.
  EXPECT_NE(first, second);
  EXPECT_EQ(deviceImage("/dev8/awgs/2/elf/data"), first);
  EXPECT_EQ(deviceImage("/dev8/awgs/3/elf/data"), second);
  // With several cores the checksum left in the parameter is that of the last image uploaded.
  EXPECT_EQ(module->getInt("elf/checksum"), awg::elfChecksum(second.data(), second.size()));
  EXPECT_EQ(module->getInt("compiler/status"), 0);
  EXPECT_EQ(module->getInt("elf/status"), 0);
  EXPECT_EQ(module->getDouble("progress"), 1.0);
  // Both triggers are back at 0 once the work is done, the upload's too, although the compile step
  // started it by itself.
  EXPECT_EQ(module->getInt("compiler/start"), 0);
  EXPECT_EQ(module->getInt("elf/upload"), 0);
}

// One module compiles for two devices in turn, so the second case also shows that nothing of the
// first family's configuration is kept.
TEST_F(AwgModuleFixture, EachFamilyGetsTheConfigurationOfItsTarget) {
  struct Case {
    const char* device;
    DeviceType deviceType;
    int32_t waveFormat;
    uint32_t baseAddress;
    bool wideAddressing;
  };
  const std::vector<Case> cases = {{"dev10", DEVICE_TYPE_TALUMBO, 0, 0xD0000000, false},
                                   {"dev8", DEVICE_TYPE_VOSKET, 1, 0x80000000, true}};
  makeModule();
  // Without the upload the compile step ends at the image file, and the upload status keeps its
  // -1.
  module->set("compiler/upload", int64_t(0));
  for (const Case& c : cases) {
    address(c.device);
    runTrigger("compiler/sourcestring", "wait(1);");
    // The scripted compiler collects the compilations of both cases; the last entry belongs to the
    // current one.
    const AWGCompilerConfig config = compiler.done().back().config;
    EXPECT_EQ(config.deviceType, c.deviceType) << c.device;
    EXPECT_EQ(config.waveFormat, c.waveFormat);
    EXPECT_EQ(config.baseAddress, c.baseAddress);
    EXPECT_EQ(config.wideAddressing, c.wideAddressing);
    EXPECT_EQ(config.channelCount, 2);
    EXPECT_EQ(config.channelCountMode2, 4);
    EXPECT_EQ(config.coreCount, 1u);
    EXPECT_EQ(config.optimizationFlags, 0xFFu);
    EXPECT_EQ(config.debugFlags, 0u);
    EXPECT_EQ(config.maxUnrollIterations, 131072u);
    EXPECT_FALSE(config.annotateSource || config.timingAnalysis || config.compressSections);
    EXPECT_EQ(config.cacheSize, 134217728u);
    EXPECT_EQ(config.cacheDirectory, (dir.path() / "awg" / "waves" / ".cache").string());
    EXPECT_EQ(statusLines().at(2), "Compiling source string");
    EXPECT_EQ(module->getInt("elf/status"), -1) << "no upload";
  }
}

TEST_F(AwgModuleFixture, AFileCompilesFromTheSourceFolderIntoAnImageOfItsStem) {
  makeModule();
  module->set("compiler/upload", int64_t(0));
  address("dev10");
  // Unlike a source string, a source file does not start the compilation when it is set; the start
  // trigger does.
  module->set("compiler/sourcefile", std::string("test/prog.seq"));
  runTrigger("compiler/start", 1);
  const fs::path source = dir.path() / "awg" / "src" / "test" / "prog.seq";
  EXPECT_EQ(statusLines(), (Lines{"Compilation started", "Detected 1 devices with a total of 1 AWG cores.",
                                  "Compiling file " + source.string(), "Compilation successful"}));
  EXPECT_EQ(compiler.done().back().mode, "file");
  EXPECT_EQ(compiler.done().back().source, source.string());
  EXPECT_EQ(module->getString("elf/file"), "prog.elf");
  EXPECT_TRUE(fs::exists(elfFolder() / "prog.elf"));
}

// The list is split at semicolons and empty entries are dropped, so "a.csv;;b.csv" gives two
// paths. An empty list passes the waves folder itself as the only path.
TEST_F(AwgModuleFixture, TheWaveformListNamesFilesOfTheWavesFolder) {
  const fs::path waves = dir.path() / "awg" / "waves";
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {waves.string()}},
      {"a.csv;;b.csv", {(waves / "a.csv").string(), (waves / "b.csv").string()}},
  };
  makeModule();
  module->set("compiler/upload", int64_t(0));
  address("dev10");
  for (const auto& c : cases) {
    module->set("compiler/waveforms", c.first);
    runTrigger("compiler/sourcestring", "wait(1);");
    EXPECT_EQ(compiler.done().back().waveformPaths, c.second) << c.first;
  }
}

// The compiler is scripted to fail in each of its phases. Status 1 stands for a failure and 2 for
// warnings, after which the image is still written and uploaded.
TEST_F(AwgModuleFixture, CompilerFailuresAndWarningsEndInTheirStatus) {
  struct Case {
    const char* name;
    // Messages from loading the waveforms, which comes before any core is compiled.
    std::string waveformMessages;
    // The text of the compiler's failure; empty where the compilation succeeds.
    std::string failure;
    std::string messages;
    // Only the end of the status text is compared, since the lines before it are the same as in
    // the other tests.
    Lines last;
    int64_t status;
    bool written;
    /// A failure before a core's compilation leaves the upload status as it was.
    int64_t elfStatus;
  };
  // A message text ends with a line feed, so a blank line follows it.
  const std::string syntax = "Compiler Error (line: 2): syntax error, unexpected end of file";
  const std::string warning = "Warning (line: 1): waveform 'w' does not exist";
  const std::string missing = "Compiler Error: Input file 'x' does not exist";
  // Where the compiler left messages they are shown in place of the failure's own text, as the
  // first two cases show. The order of the cases matters: the last one expects upload status 0
  // because the upload of the warnings case left it there.
  const std::vector<Case> cases = {
      {"syntax error",
       "",
       "Syntax error while parsing sequence",
       syntax + "\n",
       {syntax, "", "Compilation failed"},
       1,
       false,
       -1},
      {"no messages",
       "",
       "Compiler error while generating assembly",
       "",
       {"Compiler error while generating assembly", "Compilation failed"},
       1,
       false,
       -1},
      {"warnings",
       "",
       "",
       warning + "\n",
       {warning, "", "Uploading ELF file to device dev10", "File successfully uploaded"},
       2,
       true,
       0},
      {"waveform loading",
       missing + "\n",
       "",
       "",
       {"Detected 1 devices with a total of 1 AWG cores.", missing, ""},
       1,
       false,
       0},
  };
  makeModule();
  address("dev10");
  for (const Case& c : cases) {
    // An image left by the warnings case would otherwise make the waveform case look as if it had
    // written one.
    fs::remove(elfFolder() / "awg_default.elf");
    compiler.waveformMessages = c.waveformMessages;
    compiler.failure = c.failure;
    compiler.messages = c.messages;
    runTrigger("compiler/sourcestring", "wait(1);");
    const Lines lines = statusLines();
    // Stops the test if there are fewer lines than expected; the iterator arithmetic below would
    // then start before the first line.
    ASSERT_GE(lines.size(), c.last.size()) << c.name;
    EXPECT_EQ(Lines(lines.end() - c.last.size(), lines.end()), c.last) << c.name;
    EXPECT_EQ(module->getInt("compiler/status"), c.status) << c.name;
    EXPECT_EQ(fs::exists(elfFolder() / "awg_default.elf"), c.written) << c.name;
    EXPECT_EQ(module->getInt("elf/status"), c.elfStatus) << c.name;
  }
}

// The scripted compiler runs until its cancel query throws, so the test ends only if a set from
// the API reaches a compilation that is under way on the module thread.
TEST_F(AwgModuleFixture, AnApiSetInterruptsALongCompilation) {
  compiler.untilCancelled = true;
  makeModule();
  address("dev10");
  LogCapture log(logging::error);
  module->set("compiler/sourcestring", std::string("while (true) {}"));
  applySets();
  // The compilation has to be running before the next set. A set made earlier could be applied in
  // the same batch as the source and would then interrupt nothing.
  ASSERT_TRUE(waitFor([&] { return !compiler.done().empty(); }, 20s));
  // The waveform list plays no part in the compilation that is running; the set itself raises the
  // interrupt flag.
  module->set("compiler/waveforms", std::string("x.csv"));
  waitIdle("compiler/sourcestring");
  EXPECT_EQ(statusLines().back(), "Compilation failed");
  EXPECT_EQ(module->getInt("compiler/status"), 1);
  // An interruption ends like any other compiler failure, with status 1, and only the log tells
  // the two apart.
  EXPECT_TRUE(log.contains("AWG module: compiler failed: Exception: Compiler interrupted."));
}

// Absolute names and names with parent steps are refused for sources and for images, on the
// compile path as well as on the upload path. The name sub/../../x.elf first goes down one folder
// and then up two, so a check of its beginning alone would let it pass.
TEST_F(AwgModuleFixture, NamesThatWouldLeaveTheirFolderAreRefused) {
  struct Case {
    const char* parameter;
    const char* name;
    // Selects the path under test: the start trigger reads the source file, the source string
    // writes an image, and the upload trigger reads one.
    const char* trigger;
    std::string line;
  };
  const fs::path awg = dir.path() / "awg";
  const std::vector<Case> cases = {
      {"compiler/sourcefile", "../prog.seq", "compiler/start",
       "Sequencer file '../prog.seq' lies outside the folder " + (awg / "src").string() + "."},
      {"compiler/sourcefile", "/etc/passwd", "compiler/start",
       "Sequencer file '/etc/passwd' lies outside the folder " + (awg / "src").string() + "."},
      {"elf/file", "../x.elf", "compiler/sourcestring",
       "ELF file '../x.elf' lies outside the folder " + (awg / "elf").string() + "."},
      {"elf/file", "/tmp/x.elf", "compiler/sourcestring",
       "ELF file '/tmp/x.elf' lies outside the folder " + (awg / "elf").string() + "."},
      {"elf/file", "sub/../../x.elf", "elf/upload",
       "ELF file 'sub/../../x.elf' lies outside the folder " + (awg / "elf").string() + "."},
  };
  makeModule();
  address("dev10");
  for (const Case& c : cases) {
    // Drops the name that a preceding case left, so that each case is refused for its own name.
    module->set("elf/file", std::string());
    module->set(c.parameter, std::string(c.name));
    if (std::string(c.trigger) == "compiler/sourcestring") {
      runTrigger(c.trigger, "wait(1);");
    } else {
      runTrigger(c.trigger, 1);
    }
    // A refused upload reports in the upload status and with its own closing line; the others
    // report in the compiler status.
    const bool upload = std::string(c.trigger) == "elf/upload";
    const Lines lines = statusLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{c.line, upload ? "Elf upload failed." : "Compilation failed"}))
        << c.name;
    EXPECT_EQ(module->getInt(upload ? "elf/status" : "compiler/status"), 1) << c.name;
  }
  // The image names too are refused before the compiler runs, not when the finished image is to be
  // written.
  EXPECT_TRUE(compiler.done().empty());
  EXPECT_FALSE(fs::exists(dir.path() / "x.elf"));
}

// The core number goes to the last part of the name: sub/x.elf becomes sub/0x.elf and sub/1x.elf,
// not 0sub/x.elf.
TEST_F(AwgModuleFixture, EachCoresNumberGoesBeforeTheFileNamePart) {
  simulator.setNode("/dev9/system/awg/channelgrouping", 1);
  // The subfolder is created here, so the test does not depend on the module creating folders
  // named in an image name.
  fs::create_directories(elfFolder() / "sub");
  makeModule();
  address("dev9");
  module->set("elf/file", std::string("sub/x.elf"));
  runTrigger("compiler/sourcestring", "wait(1);");
  EXPECT_EQ(module->getInt("elf/status"), 0);
  for (const char* name : {"0x.elf", "1x.elf"}) {
    EXPECT_TRUE(fs::exists(elfFolder() / "sub" / name)) << name;
  }
  // The number in the file name and the device's core number agree here, since the two cores are 0
  // and 1.
  EXPECT_EQ(deviceImage("/dev9/awgs/1/elf/data"), fileContents(elfFolder() / "sub" / "1x.elf"));
}

// Three ways to have nothing to work on: a compilation without cores, an upload without cores, and
// a core of a family the compiler does not serve. In none of them is the compiler called.
TEST_F(AwgModuleFixture, NoCoreAndAnotherFamilyAreFailures) {
  for (const char* serial : {"dev12", "dev13"}) {
    simulator.call("add_device", {{"serial", serial}, {"devtype", "Sirel2"}});
  }
  // With this grouping the devices offer no cores, though they are still counted as devices.
  simulator.setNode("/dev12/system/awg/channelgrouping", -1);
  // The group makes the address dev12 stand for both devices, hence the "2 devices" in the text
  // below.
  simulator.setNode("/qv/mds/groups/0/devices", "dev12,dev13");
  simulator.setNode("/qv/mds/groups/0/status", 2);
  makeModule();
  address("dev12");
  runTrigger("compiler/sourcestring", "wait(1);");
  // Without cores the text ends at the detection line; the failure shows only in the status.
  EXPECT_EQ(statusLines(), (Lines{"Compilation started", "Detected 2 devices with a total of 0 AWG cores."}));
  EXPECT_EQ(module->getInt("compiler/status"), 1);
  module->set("elf/file", std::string("x.elf"));
  runTrigger("elf/upload", 1);
  EXPECT_EQ(statusLines(), (Lines{"Elf upload failed."}));
  EXPECT_EQ(module->getInt("elf/status"), 1);

  // The family is checked after the cores are counted, so the detection line still comes first.
  address("dev11");
  runTrigger("compiler/sourcestring", "wait(1);");
  EXPECT_EQ(statusLines(), (Lines{"Compilation started", "Detected 1 devices with a total of 1 AWG cores.",
                                  "Trying to compile for unsupported instrument"}));
  EXPECT_EQ(module->getInt("compiler/status"), 1);
  EXPECT_TRUE(compiler.done().empty());
}

// The start trigger is set while no source file is named. The status text says only that the
// compilation failed; the reason goes to the log.
TEST_F(AwgModuleFixture, AMissingSourceIsReportedAsAFailedCompilation) {
  makeModule();
  address("dev10");
  LogCapture log(logging::error);
  runTrigger("compiler/start", 1);
  EXPECT_EQ(statusLines(), (Lines{"Compilation started", "Compilation failed"}));
  EXPECT_EQ(module->getInt("compiler/status"), 1);
  EXPECT_TRUE(log.contains("AWG module: compiler failed: Exception: Sequencer file to compile missing."));
}

// The modules have separate threads and folders but share one scripted compiler, which records the
// highest number of compilations running at once.
TEST_F(AwgModuleFixture, TwoModulesNeverCompileAtTheSameTime) {
  simulator.setNode("/dev8/system/awg/channelgrouping", 1);
  // Each compilation lasts long enough for the two modules to overlap if nothing kept them apart.
  compiler.duration = 30ms;
  // Both modules write images of the same names, so the second needs a folder of its own.
  TempDir otherDir;
  std::vector<std::unique_ptr<AwgModule>> modules;
  for (const TempDir* base : {&dir, &otherDir}) {
    modules.push_back(makeModule(compiler, base->path()));
    modules.back()->set("compiler/upload", int64_t(0));
    modules.back()->set("device", std::string("dev8"));
    modules.back()->execute();
  }
  // Both modules are already executing, so these two sets start their work at nearly the same
  // moment. Two cores each make the four compilations awaited below.
  for (const auto& m : modules) {
    m->set("compiler/sourcestring", std::string("wait(1);"));
  }
  // Each module's status turns 0 once its last image is written.
  EXPECT_TRUE(waitFor(
      [&] {
        return compiler.done().size() == 4 && std::all_of(modules.begin(), modules.end(), [](const auto& m) {
                 return m->getInt("compiler/status") == 0;
               });
      },
      20s));
  EXPECT_EQ(compiler.mostRunning, 1);
  for (const TempDir* base : {&dir, &otherDir}) {
    EXPECT_TRUE(fs::exists(base->path() / "awg" / "elf" / "1awg_default.elf"));
  }
  modules.clear();
}

} // namespace
} // namespace testing
} // namespace vextro
