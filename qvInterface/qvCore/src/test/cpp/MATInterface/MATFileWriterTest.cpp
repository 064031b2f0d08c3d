// Saving node trees as MAT files: header, folder and file names, counters,
// and failures that leave nothing behind.

#include "MATTestSupport.hpp"

#include "CoreNode/qvData.hpp"
#include "MATInterface/MATInterfaceWrapper.hpp"
#include "MATInterface/MATReader.hpp"
#include "QVException.hpp"
#include "ThrownMessage.hpp"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace vextro {
namespace testing {
namespace {

namespace fs = boost::filesystem;

// Saves node trees through MATInterfaceWrapper into a temporary directory of its own per test and
// checks the files by raw bytes, by reading the elements back or with scipy. A save writes one
// file, <name>_<index>/<name>_<counter>.mat, and then moves the file and byte counters on;
// startTree with a new index opens the next folder and resets them. A failed save must leave
// neither a file nor a changed counter, so the following save uses the same name again.
class MATFileWriter : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / fs::unique_path("qvMatWriter%%%%%%%%");
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string dir() const { return m_dir.string(); }

  // A file that cannot be opened yields no bytes and no error, so a missing file shows up as a
  // wrong size.
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  static CoreNodeTree treeOf(std::initializer_list<std::pair<const std::string, double>> values) {
    CoreNodeTree tree;
    for (const auto& entry : values) {
      auto node = std::make_shared<qvData<CoreDouble>>(true);
      // One chunk is created first, as front() below needs it to exist.
      node->resize(1);
      node->chunks().front()->samples = {{1, entry.second}};
      tree[entry.first] = node;
    }
    return tree;
  }

private:
  fs::path m_dir;
};

TEST_F(MATFileWriter, HeaderAndAnEmptyTree) {
  MATInterfaceWrapper writer(dir(), "daq", 0);
  writer.save({});
  const std::string bytes = contents(dir() + "/daq_000/daq_00000.mat");
  // Fatal on purpose: the substr calls below would throw on a shorter file. 128 is the file header
  // and 56 the empty placeholder array.
  ASSERT_EQ(bytes.size(), 128u + 56u);
  EXPECT_EQ(bytes.substr(0, 38), "MATLAB 5.0 MAT-file, Created by duDUDU");
  // The text is filled up with spaces to byte 124, where the version and byte-order mark start.
  EXPECT_EQ(bytes.substr(38, 86), std::string(86, ' '));
  EXPECT_EQ(toHex(bytes.substr(124, 4)), "00 01 49 4d");
  EXPECT_EQ(bytes.substr(128), serialized(*std::make_shared<MATArray<uint8_t>>()));
  EXPECT_EQ(writer.fileCount(), 1u);
  EXPECT_EQ(writer.byteCount(), 184u);
}

TEST_F(MATFileWriter, TopLevelVariablesAreTheFirstPathElements) {
  struct Case {
    CoreNodeTree tree;
    std::vector<std::string> names;
  };
  // Two paths below the same device merge into one variable, and the variables come out in sorted
  // order, not in the order the tree was given.
  const Case cases[] = {
      {treeOf({{"/dev123/demods/0/sample", 1}, {"/dev123/demods/1/sample", 2}}), {"dev123"}},
      {treeOf({{"/dev456/x", 1}, {"/dev123/x", 2}}), {"dev123", "dev456"}},
      {treeOf({{"/2/x", 1}}), {""}},
  };
  for (const auto& c : cases) {
    MATInterfaceWrapper writer(dir(), "t", 0);
    writer.save(c.tree);
    std::ifstream in(dir() + "/t_000/t_00000.mat", std::ios::binary);
    in.seekg(128);
    std::vector<std::string> names;
    // peek reports the end before another read is tried. This works because readElement stops
    // exactly behind the element it has read.
    while (in.peek() != EOF) {
      const auto element = readElement(in);
      names.push_back(nameOf(*element));
      // Every array below a named top-level variable is unnamed.
      for (size_t i = 3; i < element->elements.size() && !names.back().empty(); ++i) {
        // Only children with more than two children of their own can have a name as third child,
        // so the check passes over plain data such as the list of field names.
        if (element->elements[i]->elements.size() > 2) {
          EXPECT_EQ(nameOf(*element->elements[i]), "");
        }
      }
    }
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(MATFileWriter, ScipyReadsTheStructure) {
  MATInterfaceWrapper writer(dir(), "s", 0);
  // The path elements 0 and 1 are numbers and become the two columns of a 1 x 2 struct array
  // instead of fields.
  writer.save(treeOf({{"/dev123/demods/0/sample", 1.5}, {"/dev123/demods/1/sample", -2}}));
  EXPECT_EQ(runScipyScript(R"(
m = sio.loadmat(path)
d = m['dev123']['demods'][0, 0]
assert d.shape == (1, 2), d.shape
assert d[0, 0]['sample'][0, 0]['value'][0, 0] == 1.5 and d[0, 1]['sample'][0, 0]['value'][0, 0] == -2
print('ok')
)",
                      dir() + "/s_000/s_00000.mat"),
            "ok\n");
}

TEST_F(MATFileWriter, NamesAndCountersOfSequences) {
  MATInterfaceWrapper writer(dir(), "a&b", 0);
  std::vector<uint64_t> sizes;
  for (int i = 0; i < 3; ++i) {
    writer.save(treeOf({{"/x", 1.0 * i}}));
    // byteCount grows over the files of a sequence. The three files are equally long, since a zero
    // stored as a single byte is still padded to 8.
    sizes.push_back(writer.byteCount());
  }
  for (const char* file : {"a&amp;b_00000.mat", "a&amp;b_00001.mat", "a&amp;b_00002.mat"}) {
    EXPECT_TRUE(fs::exists(dir() + "/a&amp;b_000/" + file)) << file;
  }
  const uint64_t size = fs::file_size(dir() + "/a&amp;b_000/a&amp;b_00000.mat");
  EXPECT_EQ(sizes, (std::vector<uint64_t>{size, 2 * size, 3 * size}));
  EXPECT_EQ(writer.savedBytes(), 3 * size);

  writer.startTree(0);
  EXPECT_EQ(writer.fileCount(), 3u) << "the current index changes nothing";
  // A new index resets the counters at once, whereas savedBytes keeps the finished sequence's
  // total until the next save starts counting again.
  writer.startTree(1);
  EXPECT_EQ(writer.fileCount(), 0u);
  EXPECT_EQ(writer.byteCount(), 0u);
  EXPECT_EQ(writer.savedBytes(), 3 * size);
  writer.save(treeOf({{"/x", 1}}));
  EXPECT_TRUE(fs::exists(dir() + "/a&amp;b_001/a&amp;b_00000.mat"));
  EXPECT_EQ(writer.savedBytes(), size);

  // The ampersand of a name that already looks escaped is not escaped again, nor is the name
  // decoded. Index 1234 shows that three digits are a minimum width.
  MATInterfaceWrapper decoded(dir(), "&#65;bc", 1234);
  decoded.save({});
  EXPECT_TRUE(fs::exists(dir() + "/&#65;bc_1234/&#65;bc_00000.mat")) << "names come decoded from the dispatcher";
  MATInterfaceWrapper escaping(dir(), "../up", 0);
  escaping.save({});
  EXPECT_TRUE(fs::exists(dir() + "/up_000/up_00000.mat")) << "a base name cannot leave the directory";
}

TEST_F(MATFileWriter, ExistingFileIsOverwritten) {
  fs::create_directories(dir() + "/o_000");
  // The old content is longer than the 184 bytes to come, so a file that was not truncated would
  // show by its size.
  std::ofstream(dir() + "/o_000/o_00000.mat") << std::string(5000, 'x');
  MATInterfaceWrapper writer(dir(), "o", 0);
  writer.save({});
  EXPECT_EQ(fs::file_size(dir() + "/o_000/o_00000.mat"), 184u);
}

TEST_F(MATFileWriter, FailuresLeaveNoFileAndCountNothing) {
  MATInterfaceWrapper writer(dir(), "f", 0);
  // A directory with the name of the next file makes opening fail. It has to be removed again
  // below, because the counter has not moved and the next save wants the same name.
  fs::create_directories(dir() + "/f_000/f_00000.mat");
  EXPECT_EQ(thrownMessage([&] { writer.save({}); }),
            "Failed to open file '" + dir() + "/f_000/f_00000.mat': Is a directory.");
  EXPECT_EQ(writer.fileCount(), 0u);
  fs::remove(dir() + "/f_000/f_00000.mat");

  auto scope = std::make_shared<qvData<qvScopeWave>>(true);
  scope->resize(1);
  scope->chunks().front()->samples.resize(1);
  // This failure comes from the data and not from the file system, and the target must be absent
  // after it as well.
  scope->chunks().front()->samples[0].sampleformat = 3;
  EXPECT_EQ(thrownMessage([&] {
              writer.save({{"/dev1/scopes/0/wave", scope}});
            }),
            "Not supported scope sample format 3");
  EXPECT_FALSE(fs::exists(dir() + "/f_000/f_00000.mat"));
  EXPECT_EQ(writer.fileCount(), 0u);

  // A file size limit makes the write itself fail.
  struct rlimit previous;
  getrlimit(RLIMIT_FSIZE, &previous);
  // SIGXFSZ would end the process by default. While it is ignored, the write returns an error that
  // the writer can report.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = previous;
  // Just the soft limit is lowered, so it can be raised again. 10000 samples need far more than
  // 4096 bytes.
  limit.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &limit);
  auto big = std::make_shared<qvData<CoreDouble>>(true);
  big->resize(1);
  big->chunks().front()->samples.assign(10000, CoreDouble{1, 1.0});
  // The message is kept and compared after the limit and the handler are restored, because both
  // apply to the whole process.
  const std::string message = thrownMessage([&] { writer.save({{"/big", big}}); });
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(message, "Failed to write file '" + dir() + "/f_000/f_00000.mat': File too large.");
  EXPECT_FALSE(fs::exists(dir() + "/f_000/f_00000.mat"));
  EXPECT_EQ(writer.fileCount(), 0u);
  EXPECT_EQ(writer.byteCount(), 0u);

  writer.save({{"/big", big}});
  EXPECT_TRUE(fs::exists(dir() + "/f_000/f_00000.mat")) << "the next save writes the same name";
}

} // namespace
} // namespace testing
} // namespace vextro
