/*
 * Writes small waveform files into a temporary directory, has the compilation load folders or
 * single files, and checks what ends up in its wavetable. A file's name without extension becomes
 * the waveform's name and the extension decides how it is handled: text files are entered without
 * samples, raw ones are decoded at once. The tests also cover the cache folder, equal names,
 * unsupported formats and cancelling between files.
 */
#include "ProgramTestSupport.hpp"

#include "Compiler/AWGCompilerImpl.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"
#include "TempDir.hpp"
#include "Waveform/DeviceSample.hpp"
#include "Waveform/Waveform.hpp"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <fstream>

using namespace vextro;
using vextro::testing::LogCapture;
using vextro::testing::moduleConfig;
using vextro::testing::ScriptedCancel;
using vextro::testing::TempDir;

using Strings = std::vector<std::string>;

namespace {

// Gives each test its own directory and compilation. The tests write their files first and then
// call loadWaveforms, because the folders are searched during that call.
class WaveformFolders : public ::testing::Test {
protected:
  std::string write(const std::string& relative, const std::string& content) const {
    const boost::filesystem::path path = dir.path() / relative;
    boost::filesystem::create_directories(path.parent_path());
    // Binary mode keeps raw sample bytes unchanged. The temporary stream closes at the end of the
    // statement, so the file is complete before anything loads it.
    std::ofstream(path.string(), std::ios::binary) << content;
    return path.string();
  }

  /// Name, origin and path of every waveform entered.
  Strings entered() const {
    Strings texts;
    for (const auto& waveform : compilation.wavetable->waveforms()) {
      // The temporary directory is cut off the front, which gives texts such as "b 0 /waves/b.csv"
      // that do not depend on where the test runs.
      const std::string path = waveform->file ? waveform->file->path.substr(dir.path().string().size()) : "";
      texts.push_back(waveform->name + " " + std::to_string(waveform->origin) + " " + path +
                      (waveform->notUnique ? " not unique" : ""));
    }
    return texts;
  }

  TempDir dir;
  AWGCompilerConfig config = moduleConfig(DEVICE_TYPE_VOSKET);
  // Must stay below config, as members are constructed in order of declaration. The compilation
  // also sees later changes to config: the cache test sets the cache directory after this
  // construction.
  impl::AWGCompilerImpl compilation{config};
};

} // namespace

TEST_F(WaveformFolders, FilesByExtensionInPathOrder) {
  write("waves/b.csv", "0.5\n");
  write("waves/a.txt", "0.5\n");
  write("waves/sub/c.csv", "0.5\n");
  // Extensions are matched by case, so this file is not entered.
  write("waves/W.CSV", "0.5\n");
  write("waves/notes.md", "text");
  // The name before the extension is empty here, and the file is entered with an empty name.
  write("waves/.csv", "0.5\n");
  write("waves/r.wave", std::string(4, '\0'));
  write("single.csv", "0.5\n");
  boost::filesystem::create_directories(dir.path() / "empty");
  const std::string missing = (dir.path() / "missing").string();
  compilation.loadWaveforms({(dir.path() / "waves").string(), missing, (dir.path() / "empty").string(),
                             (dir.path() / "single.csv").string()});
  // Text files wait until they are used; raw ones are read now.
  EXPECT_EQ(entered(), (Strings{" 0 /waves/.csv", "a 0 /waves/a.txt", "b 0 /waves/b.csv", "r 1 /waves/r.wave",
                                "c 0 /waves/sub/c.csv", "single 0 /single.csv"}));
  EXPECT_TRUE(compilation.wavetable->getWaveform("b")->samples.empty());
  ASSERT_EQ(compilation.messages.size(), 1u);
  EXPECT_EQ(compilation.messages[0].type, CompilerMessage::WARNING);
  EXPECT_EQ(compilation.messages[0].line, 0);
  EXPECT_EQ(compilation.messages[0].message, "waveform '" + missing + "' does not exist");
  EXPECT_EQ(compilation.waveformPaths.size(), 4u);
}

// The waveform cache's files are named by digest; none of them is a
// waveform a program could play. Other folders at every level still count.
TEST_F(WaveformFolders, TheCacheFolderIsLeftOut) {
  const std::string digestName = "csv" + std::string(40, 'a');
  write("waves/.cache/" + digestName + ".wave", std::string(4, '\0'));
  write("waves/.cache/index", "22 serialization::archive 18");
  write("waves/.cache/sub/x.csv", "0.5\n");
  // This folder's name merely begins like that of the cache, and the next one has the same name at
  // another level. Both must be searched, so the exclusion has to compare whole paths.
  write("waves/.cached/y.csv", "0.5\n");
  write("waves/sub/.cache/z.csv", "0.5\n");
  config.cacheDirectory = (dir.path() / "waves" / ".cache").string();
  compilation.loadWaveforms({(dir.path() / "waves").string()});
  EXPECT_EQ(entered(), (Strings{"y 0 /waves/.cached/y.csv", "z 0 /waves/sub/.cache/z.csv"}));
  EXPECT_FALSE(compilation.wavetable->exists(digestName));
}

TEST_F(WaveformFolders, RawFilesAreDeviceWordsWithTwoMarkerBits) {
  // Full scale with marker 1, -0.5 with marker 2, and an odd last byte.
  const uint16_t first = toDeviceSample14(1, 1.0);
  const uint16_t second = toDeviceSample14(2, -0.5);
  // Words are stored low byte first. The fifth byte has no partner and is dropped, so two samples
  // remain.
  write("w/marked.bin", std::string{static_cast<char>(first & 0xff), static_cast<char>(first >> 8),
                                    static_cast<char>(second & 0xff), static_cast<char>(second >> 8), 0x7f});
  write("w/plain.bin", std::string{0x00, 0x40, 0x00, static_cast<char>(0xc0)});
  compilation.loadWaveforms({(dir.path() / "w").string()});
  const auto marked = compilation.wavetable->getWaveform("marked");
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->channels, 1);
  // The two low bits are the markers and are cleared before scaling. Full scale is therefore
  // 0x7ffc = 32764 and not 32767, while the divisor stays 32767.
  EXPECT_EQ(marked->samples, (std::vector<double>{32764 / 32767.0, -16384 / 32767.0}));
  EXPECT_EQ(marked->markers, (std::vector<uint8_t>{1, 2}));
  // The mask collects the marker bits found in the file: 1 | 2 = 3. The plain file has none set,
  // which gives 0.
  EXPECT_EQ(marked->markerMasks, std::vector<uint8_t>{3});
  const auto plain = compilation.wavetable->getWaveform("plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->samples, (std::vector<double>{16384 / 32767.0, -16384 / 32767.0}));
  EXPECT_EQ(plain->markerMasks, std::vector<uint8_t>{0});
}

TEST_F(WaveformFolders, EquallyNamedFilesAreBothEnteredAndNotUnique) {
  write("one/w.csv", "0.5\n");
  write("two/w.bin", std::string(2, '\0'));
  compilation.loadWaveforms({(dir.path() / "one").string(), (dir.path() / "two").string()});
  EXPECT_EQ(entered(), (Strings{"w 0 /one/w.csv not unique", "w 1 /two/w.bin not unique"}));
  // A lookup by the shared name finds the waveform entered first.
  EXPECT_EQ(compilation.wavetable->getWaveform("w")->file->path, (dir.path() / "one/w.csv").string());
}

TEST_F(WaveformFolders, SixteenBitFilesAreOnlyLogged) {
  write("w/a.bin16", std::string(4, '\0'));
  write("w/b.wave16", std::string(4, '\0'));
  LogCapture log;
  compilation.loadWaveforms({(dir.path() / "w").string()});
  EXPECT_TRUE(compilation.wavetable->waveforms().empty());
  // One log entry per file; neither reaches the table.
  EXPECT_EQ(log.count("Attempting to load waveform file in Sirel sample format. Not yet implemented!"), 2u);
}

TEST_F(WaveformFolders, ACancelStopsBeforeTheNextFile) {
  write("w/a.csv", "0.5\n");
  write("w/b.csv", "0.5\n");
  write("w/c.csv", "0.5\n");
  // The callback turns true once its argument exceeds 1. By then a.csv is entered, and it stays in
  // the table; the cancel leaves no compiler message.
  const auto cancel = std::make_shared<ScriptedCancel>([](int call) { return call > 1; });
  compilation.setCancelCallback(cancel);
  compilation.loadWaveforms({(dir.path() / "w").string()});
  EXPECT_EQ(entered(), Strings{"a 0 /w/a.csv"});
  EXPECT_TRUE(compilation.messages.empty());
}
