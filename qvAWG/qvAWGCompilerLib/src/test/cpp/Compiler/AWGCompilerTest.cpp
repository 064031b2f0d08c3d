#include "ProgramTestSupport.hpp"

#include "Compiler/AWGCompiler.hpp"
#include "QVException.hpp"
#include "TempDir.hpp"
#include "ThrownMessage.hpp"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

using namespace vextro;
using vextro::testing::fileContents;
using vextro::testing::moduleConfig;
using vextro::testing::ScriptedCancel;
using vextro::testing::TempDir;
using vextro::testing::thrownMessage;

namespace {

/// n statements of one program word each.
std::string waitWaves(size_t n) {
  std::string source;
  for (size_t i = 0; i < n; ++i) {
    source += "waitWave();\n";
  }
  return source;
}

class RecordedProgress : public ProgressCallback {
public:
  void progress(double fraction) override { reports.push_back(fraction); }
  std::vector<double> reports;
};

} // namespace

TEST(AWGCompiler, MessagesOfEveryStageInOrder) {
  const AWGCompilerConfig config = moduleConfig(DEVICE_TYPE_VOSKET);
  AWGCompiler compiler(config);
  EXPECT_EQ(compiler.getMessages(), "");
  compiler.loadWaveforms({"/nonexistent/waves"});
  compiler.compileString("info(\"hello %1%\", 3);\nvoid f() {}");
  EXPECT_EQ(compiler.getMessages(), "Warning: waveform '/nonexistent/waves' does not exist\n"
                                    "Warning (line: 2): function 'void f()' is empty\n"
                                    "Info: hello 3\n");
}

TEST(AWGCompiler, ProgramsUpToTheTargetsLimit) {
  for (const DeviceType target : {DEVICE_TYPE_TALUMBO, DEVICE_TYPE_VOSKET}) {
    const AWGCompilerConfig config = moduleConfig(target);
    const DeviceConstants constants = getDeviceConstants(target);
    // The empty program's words: the prologue (two on Talumbo), the play
    // settings and the end sequence.
    const size_t framing = target == DEVICE_TYPE_TALUMBO ? 6 : 4;
    TempDir dir;
    {
      AWGCompiler compiler(config);
      compiler.compileString(waitWaves(constants.maxInstructions - framing));
      compiler.writeToFile((dir.path() / "fits.elf").string());
      EXPECT_TRUE(boost::filesystem::exists(dir.path() / "fits.elf")) << target;
      EXPECT_EQ(compiler.getMessages(), "");
    }
    AWGCompiler compiler(config);
    EXPECT_EQ(
        thrownMessage([&] { compiler.compileString(waitWaves(constants.maxInstructions - framing + 1)); }),
        "Compiler error while generating assembly");
    EXPECT_EQ(compiler.getMessages(), "Compiler Error: program is too large to fit into memory - has " +
                                          std::to_string(constants.maxInstructions + 1) +
                                          " instructions, maximum is " +
                                          std::to_string(constants.maxInstructions) + "\n");
    compiler.writeToFile((dir.path() / "large.elf").string());
    EXPECT_FALSE(boost::filesystem::exists(dir.path() / "large.elf")) << target;
  }
}

TEST(AWGCompiler, TheListingIsPrintedBeforeTheSizeCheck) {
  AWGCompilerConfig config = moduleConfig(DEVICE_TYPE_TALUMBO);
  config.debugFlags = 0x20;
  AWGCompiler compiler(config);
  std::ostringstream printed;
  std::streambuf* previous = std::cout.rdbuf(printed.rdbuf());
  const std::string error = thrownMessage([&] { compiler.compileString(waitWaves(1100)); });
  std::cout.rdbuf(previous);
  EXPECT_EQ(error, "Compiler error while generating assembly");
  EXPECT_EQ(
      printed.str().rfind("Generated machine code:\n-----------------------------------------------\n", 0),
      0u);
  EXPECT_GT(printed.str().size(), 1100u * 10);
}

TEST(AWGCompiler, FailedCompilationsWriteNothing) {
  struct Case {
    const char* what;
    std::string source;
    uint64_t optimizationFlags;
    const char* error;
    const char* messages;
  };
  std::string manyRegisters;
  for (int i = 0; i < 9; ++i) {
    manyRegisters +=
        "var v" + std::to_string(i) + " = getUserReg(0);\nsetUserReg(1, v" + std::to_string(i) + ");\n";
  }
  const Case cases[] = {
      {"syntax error", "wait(1);\nwait(1) wait(2);", 0xff, "Syntax error while parsing sequence",
       "^Compiler Error \\(line: 2\\): syntax error, unexpected IDENTIFIER, expecting ';'\n$"},
      {"evaluation error", "foo(1);", 0xff, "Compiler error while evaluating sequence",
       "^Compiler Error \\(line: 1\\): calling unknown function 'foo'\n$"},
      // Without the register pass the program keeps more registers than the
      // device has: the assembler's report ends the messages.
      {"assembler error", manyRegisters, 0, "Syntax error while assembling machine code",
       "^(Assembler Error \\(line: [0-9]+\\): register does not exist\n)+$"},
  };
  for (const Case& c : cases) {
    AWGCompilerConfig config = moduleConfig(DEVICE_TYPE_VOSKET);
    config.optimizationFlags = c.optimizationFlags;
    AWGCompiler compiler(config);
    TempDir dir;
    std::ostringstream printed;
    std::streambuf* previous = std::cout.rdbuf(printed.rdbuf());
    const std::string error = thrownMessage([&] { compiler.compileString(c.source); });
    std::cout.rdbuf(previous);
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_TRUE(std::regex_match(compiler.getMessages(), std::regex(c.messages))) << c.what << "\n"
                                                                                  << compiler.getMessages();
    compiler.writeToFile((dir.path() / "p.elf").string());
    EXPECT_FALSE(boost::filesystem::exists(dir.path() / "p.elf")) << c.what;
  }
}

TEST(AWGCompiler, SourceFiles) {
  TempDir dir;
  const AWGCompilerConfig config = moduleConfig(DEVICE_TYPE_VOSKET);
  const std::string missing = (dir.path() / "missing.seq").string();
  AWGCompiler compiler(config);
  EXPECT_EQ(thrownMessage([&] { compiler.compileFile(missing); }),
            "Input file '" + missing + "' does not exist");
  // A path that exists but cannot be read is no empty program.
  EXPECT_EQ(thrownMessage([&] { compiler.compileFile(dir.path().string()); }),
            "Input file '" + dir.path().string() + "' does not exist");
  compiler.writeToFile((dir.path() / "p.elf").string());
  EXPECT_FALSE(boost::filesystem::exists(dir.path() / "p.elf"));

  const std::string source = (dir.path() / "prog.seq").string();
  std::ofstream(source) << "wait(1);\r\nwaitWave();\r\n";
  compiler.compileFile(source);
  const std::string assembly = (dir.path() / "prog.asm").string();
  compiler.writeAssemblyToFile(assembly);
  const std::string text = fileContents(assembly);
  const std::string header =
      "//" + std::string(78, '*') + "\n// " + assembly + "\n//" + std::string(78, '-') +
      "\n//\n// This file was generated automatically, do not edit!\n//\n"
      "// Source file : " +
      source + "\n// Compiler    : qvAWG Compiler Version 19.05.63834\n// Created     : ";
  EXPECT_EQ(text.substr(0, header.size()), header);
  const std::string rest = text.substr(header.size());
  EXPECT_TRUE(std::regex_match(
      rest, std::regex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\n//\n//\\*{78}\n"
                       "\n\n\tcwvf 5242816\n\taddi R1, R0, 1\n\tst R1, 105\n\twwvf\n\twwvf\n"
                       "\tnop\n\tend\n\n")))
      << rest;
  EXPECT_EQ(thrownMessage([&] { compiler.writeAssemblyToFile((dir.path() / "no/such/dir.asm").string()); }),
            "Could not write to file '" + (dir.path() / "no/such/dir.asm").string() +
                "': invalid path or filename");
  EXPECT_EQ(thrownMessage([&] { compiler.writeToFile((dir.path() / "no/such/dir.elf").string()); }),
            "Could not write to file '" + (dir.path() / "no/such/dir.elf").string() +
                "': invalid path or filename");
}

TEST(AWGCompiler, AssemblyFilesAfterFailures) {
  TempDir dir;
  const AWGCompilerConfig config = moduleConfig(DEVICE_TYPE_VOSKET);
  const std::string path = (dir.path() / "p.asm").string();
  {
    AWGCompiler compiler(config);
    EXPECT_EQ(thrownMessage([&] { compiler.compileString("wait(1) wait(2);"); }),
              "Syntax error while parsing sequence");
    compiler.writeAssemblyToFile(path);
    EXPECT_FALSE(boost::filesystem::exists(path));
  }
  AWGCompiler compiler(config);
  EXPECT_EQ(thrownMessage([&] { compiler.compileString("foo(1);"); }),
            "Compiler error while evaluating sequence");
  EXPECT_EQ(thrownMessage([&] { compiler.writeAssemblyToFile(path); }), "nothing to write, empty input");
}

TEST(AWGCompiler, CancelledCompilationsEndQuietlyWithoutProgram) {
  TempDir dir;
  const AWGCompilerConfig config = moduleConfig(DEVICE_TYPE_VOSKET);
  AWGCompiler compiler(config);
  const auto cancel = std::make_shared<ScriptedCancel>([](int) { return true; });
  const auto progress = std::make_shared<RecordedProgress>();
  compiler.setCancelCallback(cancel);
  compiler.setProgressCallback(progress);
  compiler.compileString("foo(1);");
  EXPECT_EQ(progress->reports, (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(compiler.getMessages(), "");
  compiler.writeToFile((dir.path() / "p.elf").string());
  EXPECT_FALSE(boost::filesystem::exists(dir.path() / "p.elf"));
  EXPECT_EQ(thrownMessage([&] { compiler.writeAssemblyToFile((dir.path() / "p.asm").string()); }),
            "nothing to write, empty input");
}

TEST(AWGCompiler, CallbacksAreWeak) {
  const AWGCompilerConfig config = moduleConfig(DEVICE_TYPE_VOSKET);
  AWGCompiler compiler(config);
  auto progress = std::make_shared<RecordedProgress>();
  compiler.setProgressCallback(progress);
  compiler.setCancelCallback(std::make_shared<ScriptedCancel>([](int) { return true; }));
  const std::weak_ptr<RecordedProgress> watched = progress;
  progress.reset();
  EXPECT_TRUE(watched.expired());
  // The cancel query is gone as well, so the program compiles.
  compiler.compileString("wait(1);");
  EXPECT_EQ(compiler.getMessages(), "");
}

TEST(AWGCompiler, UnsupportedTargets) {
  AWGCompilerConfig config = moduleConfig(DEVICE_TYPE_VOSKET);
  config.deviceType = static_cast<DeviceType>(2);
  EXPECT_EQ(thrownMessage([&] { AWGCompiler compiler(config); }),
            "Instantiated compiler for unsupported device type");
}
