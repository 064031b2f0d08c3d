// The save dispatcher: sequence numbers, automatic-save sequences, name
// cleaning, the writer by format and its failures.

#include "../HDF5Interface/HDF5NodeBuilders.hpp"
#include "SaveTestSupport.hpp"

#include "QVException.hpp"
#include "Save/SaveInterface.hpp"
#include "ThrownMessage.hpp"

#include <boost/filesystem.hpp>
#include <boost/format.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

namespace vextro {
namespace testing {
namespace {

namespace fs = boost::filesystem;

// The directory is left unset because the dispatcher's save takes it as an argument of its own.
FileFormatProperties formatProperties(int32_t format, int32_t mode = 0) {
  FileFormatProperties properties;
  properties.fileFormat = format;
  properties.saveMode = mode;
  return properties;
}

CoreNodeTree results() { return {{"/dev8/value", doubleNode(false, {1})}}; }

// Returns bare names in a set, so comparisons don't depend on the listing order and also reveal
// unexpected extra entries.
std::set<std::string> entries(const std::string& directory) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class SaveInterfaceTest : public SaveDirTest {
protected:
  std::string session() const { return path("session"); }
  void save(const std::string& name, int32_t format = 0, int32_t mode = 0) {
    dispatcher.save(results(), dir(), name, formatProperties(format, mode));
  }

  SaveInterface dispatcher{"session"};
};

TEST_F(SaveInterfaceTest, TheNextNumberCountsOnlyDirectoriesNamedBaseUnderscoreDigits) {
  struct Case {
    std::vector<std::string> directories;
    std::vector<std::string> files;
    uint64_t expected;
    uint64_t saved;
  };
  // The next number is one above the highest valid one, so run_7 and run_0012 give 13. Names such
  // as run_1a are ignored, and so is a number too large for 64 bits, which leaves the count at 0.
  const Case cases[] = {
      {{}, {}, 0, 0},
      {{"run_000", "run_004"}, {}, 5, 5},
      {{"run_autosave_002", "myrun_9", "run_", "xrun_5"}, {}, 0, 0},
      {{"run_7", "run_0012"}, {}, 13, 13},
      {{"run_1a", "run_2"}, {}, 3, 3},
      {{"run_99999999999999999999"}, {}, 0, 0},
      // A file is no sequence but still blocks its name.
      {{"run_001"}, {"run_008", "run_002"}, 2, 3},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string sessionName = "case" + std::to_string(index++);
    for (const std::string& name : c.directories) {
      fs::create_directories(path(sessionName + "/" + name));
    }
    // Makes the session directory for the cases that list no directories; where it exists already,
    // the call does nothing.
    fs::create_directories(path(sessionName));
    for (const std::string& name : c.files) {
      std::ofstream(path(sessionName + "/" + name)) << "x";
    }
    SaveInterface saver(sessionName);
    // An empty tree writes nothing and claims no number, but gives the saver its directory, which
    // nextSequenceNumber does not take as an argument.
    saver.save({}, dir(), "run", formatProperties(0));
    EXPECT_EQ(saver.nextSequenceNumber("run"), c.expected) << sessionName;
    // In the last case the computed number is 2, but a plain file already holds the name run_002,
    // so the save moves on to 3.
    saver.save(results(), dir(), "run", formatProperties(0));
    const std::string expected = (boost::format("run_%03d") % c.saved).str();
    EXPECT_TRUE(fs::exists(path(sessionName + "/" + expected + "/run_00000.mat"))) << sessionName;
  }
}

TEST_F(SaveInterfaceTest, SuccessiveSavesAndAutomaticSequences) {
  // Mode 3 opens a new automatic sequence and mode 2 writes into the current one. The calls thus
  // give autosave_000, run_000, run_001, autosave_001, autosave_001 again and autosave_002.
  save("run", 0, 2);
  save("run");
  save("run");
  save("run", 0, 3);
  save("run", 0, 2);
  save("run", 0, 3);
  EXPECT_EQ(entries(session()), (std::set<std::string>{"run_autosave_000", "run_000", "run_001",
                                                       "run_autosave_001", "run_autosave_002"}));
  EXPECT_TRUE(fs::exists(session() + "/run_autosave_000/run_autosave_00000.mat"))
      << "mode 2 before any mode 3 writes sequence 0";
  EXPECT_TRUE(fs::exists(session() + "/run_autosave_001/run_autosave_00000.mat"));
}

TEST_F(SaveInterfaceTest, NamesAreDecodedOnceAndCannotLeaveTheSessionDirectory) {
  // Separators and dot components in the raw name are removed, while a slash that only appears
  // through decoding is escaped again and so stays part of one directory name. A doubly escaped
  // name is decoded by one level only, and a bare ampersand is escaped.
  const std::pair<std::string, std::string> cases[] = {
      {"../run/a<b", "runa&lt;b_000"},
      {"&#38;#46;&#38;#46;&#38;#47;x", "&#46;&#46;&#47;x_000"},
      {"&#46;&#46;&#47;y", "..&#47;y_000"},
      {"a&b", "a&amp;b_000"},
      {"&#65;bc", "Abc_000"},
      {"..\\..\\w", "w_000"},
  };
  for (const auto& [name, expected] : cases) {
    save(name);
    EXPECT_TRUE(fs::is_directory(session() + "/" + expected)) << name;
  }
  // The session directory is the sole entry, so no name created anything beside it or above it.
  EXPECT_EQ(entries(dir()), std::set<std::string>{"session"});
  EXPECT_EQ(entries(session()).size(), std::size(cases));

  // These names hold nothing but dots and separators. The escaped pair of dots shows that the
  // check also covers the decoded form, and the message quotes the name as it was given.
  for (const std::string name : {".", "..", "...", "", "&#46;&#46;", "./..", "/"}) {
    EXPECT_EQ(thrownMessage([&] { save(name); }), "Invalid file name '" + name + "'.") << name;
  }
  EXPECT_EQ(entries(session()).size(), std::size(cases)) << "a refused name claims no number";
}

TEST_F(SaveInterfaceTest, AnEmptyTreeOnlyMakesTheSaveDirectory) {
  // Nested directories are created in one go, but the session directory is not, since there is
  // nothing to put into it.
  dispatcher.save({}, path("a/b"), "run", formatProperties(0));
  EXPECT_TRUE(fs::is_directory(path("a/b")));
  EXPECT_TRUE(entries(path("a/b")).empty());
}

TEST_F(SaveInterfaceTest, AnInvalidFormatRaisesAndWritesNothing) {
  for (const int32_t format : {5, -1}) {
    EXPECT_EQ(thrownMessage([&] { save("run", format); }), "Invalid file format: " + std::to_string(format) + ".");
  }
  // The format is rejected before a sequence directory is made, so a bad request uses up no
  // number.
  EXPECT_FALSE(fs::exists(session() + "/run_000"));
}

TEST_F(SaveInterfaceTest, EachFormatWritesItsFilesIntoTheClaimedSequenceDirectory) {
  // The saves share one base name, so the number rises with each format. Formats 0 and 4 write one
  // file named after the save, while format 1 writes a file per node plus structure.xml.
  const std::pair<int32_t, std::vector<std::string>> cases[] = {
      {0, {"run_000/run_00000.mat"}},
      {1, {"run_001/dev8_value_00000.csv", "run_001/structure.xml"}},
      {4, {"run_002/run_00000.h5"}},
  };
  for (const auto& [format, files] : cases) {
    save("run", format);
    for (const std::string& file : files) {
      EXPECT_TRUE(fs::is_regular_file(session() + "/" + file)) << file;
    }
  }
}

TEST_F(SaveInterfaceTest, AnSxmSaveOfDataWithoutAGridRaisesInsteadOfWritingNothing) {
  EXPECT_EQ(thrownMessage([&] { save("run", 3); }),
            "Nothing could be saved as SXM: the format holds grid data of demodulator, double, scope and impedance "
            "nodes only, and the data of /dev8/value is none of these.");
  // Unlike an invalid format, this failure comes after the sequence directory was claimed, so an
  // empty run_000 remains.
  EXPECT_TRUE(entries(session() + "/run_000").empty());

  // Nothing is lost by a tree without samples, or by a node left out
  // beside one that is written.
  dispatcher.save({{"/dev8/value", doubleNode(false, {})}}, dir(), "empty", formatProperties(3));
  const auto grid = doubleNode(false, {1});
  const ChunkHeader::Ptr_t header = ChunkHeader::create();
  // Column and row counts in the chunk header are what make this node count as grid data; the
  // plain node beside it has none and is left out without an error.
  header->gridcols = 2;
  header->gridrows = 1;
  grid->setLastChunkHeader(header);
  dispatcher.save({{"/dev8/grid", grid}, {"/dev8/value", doubleNode(false, {1})}}, dir(), "mixed",
                  formatProperties(3));
  EXPECT_EQ(entries(session() + "/mixed_000"), std::set<std::string>{"dev8_grid_00000.sxm"});
}

TEST_F(SaveInterfaceTest, AFileThatCannotBeOpenedFailsTheSave) {
  const std::pair<int32_t, std::string> cases[] = {
      {0, "run_autosave_000/run_autosave_00000.mat"},
      {1, "run_autosave_000/dev8_value_00000.csv"},
  };
  for (const auto& [format, file] : cases) {
    // A directory at the file's own path makes opening it fail. Mode 2 is needed because it writes
    // into sequence 0 even if that exists, whereas a normal save would step past the existing
    // directory to a free number.
    fs::create_directories(session() + "/" + file);
    // The init capture is needed because C++17 does not let a lambda capture a structured binding
    // directly.
    const std::string message = thrownMessage([&, format = format] { save("run", format, 2); });
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the rest of the message open.
    EXPECT_EQ(message.rfind("Failed to open file '" + session() + "/" + file + "'", 0), 0u) << message;
  }
}

TEST_F(SaveInterfaceTest, ASaveDirectoryThatCannotBeMadeRaisesAndIsTriedAgain) {
  // A plain file in place of the parent directory makes creating the subdirectory fail until it is
  // removed.
  std::ofstream(path("plain")) << "x";
  const std::string message = thrownMessage([&] {
    dispatcher.save(results(), path("plain/sub"), "run", formatProperties(0));
  });
  EXPECT_EQ(message.rfind("Could not create directory '" + path("plain/sub") + "'.", 0), 0u) << message;
  fs::remove(path("plain"));
  // The same dispatcher is used again, so a failed attempt must not be remembered as a directory
  // already made.
  dispatcher.save(results(), path("plain/sub"), "run", formatProperties(0));
  EXPECT_TRUE(fs::exists(path("plain/sub/session/run_000/run_00000.mat")));
}

TEST_F(SaveInterfaceTest, SaversOfOneSessionNeverShareANumber) {
  constexpr int savesEach = 15;
  // Each thread has its own saver, so unique numbers can't come from state within one object; they
  // have to be settled through the session directory both write to.
  const auto saveMany = [this] {
    SaveInterface saver("session");
    for (int i = 0; i < savesEach; ++i) {
      saver.save(results(), dir(), "run", formatProperties(0));
    }
  };
  std::thread first(saveMany);
  std::thread second(saveMany);
  first.join();
  second.join();
  std::set<std::string> expected;
  for (int i = 0; i < 2 * savesEach; ++i) {
    expected.insert((boost::format("run_%03d") % i).str());
    EXPECT_TRUE(fs::exists(session() + "/" + (boost::format("run_%03d/run_00000.mat") % i).str())) << i;
  }
  // Two times fifteen saves must fill run_000 to run_029 without a gap, a duplicate or a stray
  // entry.
  EXPECT_EQ(entries(session()), expected);
}

} // namespace
} // namespace testing
} // namespace vextro
