// Result directories as a user could hand them to the CSV loader: every
// fault ends in the loader's QVException; no other exception, crash or
// unbounded allocation.
//
// Input: pieces (FuzzPieces), in pairs of a file name and the file's bytes,
// written into one directory; "structure.xml" is the loader's entry.

#include "FuzzTarget.hpp"

#include "CSVInterface/CSVInterface.hpp"
#include "CoreNode/qvData.hpp"
#include "QVException.hpp"

#include <boost/filesystem.hpp>

#include <cctype>
#include <fstream>
#include <iterator>

using namespace vextro;
using vextro::testing::FuzzPieces;
namespace fs = boost::filesystem;

namespace {

// The static local picks the random name once per process, so every input reuses one path while
// parallel fuzz processes get different ones. It only names the path; the caller creates the
// directory.
const fs::path& csvFuzzDirectory() {
  static const fs::path path = fs::temp_directory_path() / fs::unique_path("csvload-fuzz-%%%%-%%%%");
  return path;
}

/// A name the directory can hold: letters, digits, '_' and '.', not only dots.
bool plainFileName(const std::string& name) {
  // "." and ".." would name directories rather than files. The loop below refuses path separators,
  // so an accepted name stays inside the directory.
  if (name.empty() || name.size() > 64 || name.find_first_not_of('.') == std::string::npos) {
    return false;
  }
  for (const char c : name) {
    // The cast matters because isalnum is undefined for negative values, which bytes from 0x80 up
    // become where char is signed.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.') {
      return false;
    }
  }
  return true;
}

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& directory = csvFuzzDirectory();
  // Clearing first keeps files of the previous input out of this one, so a result depends on the
  // current bytes alone and can be reproduced.
  fs::remove_all(directory);
  fs::create_directories(directory);
  FuzzPieces input(data, size);
  while (!input.empty()) {
    const std::vector<uint8_t> name = input.piece();
    const std::vector<uint8_t> bytes = input.piece();
    const std::string fileName(name.begin(), name.end());
    if (plainFileName(fileName)) {
      // The temporary stream closes at the end of this statement, so the file is complete before
      // load() runs. A repeated name truncates the earlier file, so the last pair wins.
      std::ofstream((directory / fileName).string(), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
  }
  CSVInterface reader("A", "D", directory.string(), "N", 0, ";", false);
  CoreNodeTree tree;
  try {
    reader.load(directory.string(), tree);
  } catch (const QVException&) {
  }
  return 0;
}

// Saves small trees with the real CSV writer and packs the resulting files into name and bytes
// pairs, one seed per tree, in the order the fuzz target reads them.
void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  const fs::path directory = fs::temp_directory_path() / fs::unique_path("csvload-seeds-%%%%-%%%%");
  auto doubles = std::make_shared<qvData<CoreDouble>>(true);
  doubles->grow(2);
  doubles->chunks().front()->samples = {{1, 0.5}, {2, -1.5}};
  doubles->lastDataChunk()->samples = {{3, 2.5}};
  auto texts = std::make_shared<qvData<CoreString>>(true);
  texts->grow(1);
  // The text holds the separator, quotes and a line break, the characters a CSV field must escape.
  texts->lastDataChunk()->samples = {{4, "a;\"b\"\nc"}};
  auto scope = std::make_shared<qvData<qvScopeWave>>(true);
  scope->grow(1);
  qvScopeWave wave;
  wave.sampleformat = 2;
  wave.samplecount = 3;
  wave.waveFloat = {1.0f, 2.0f, 3.0f};
  scope->lastDataChunk()->samples = {wave};
  auto untimedScope = std::make_shared<qvData<qvScopeWave>>(false);
  untimedScope->grow(1);
  wave.wave16 = {1, -2};
  wave.samplecount = 2;
  untimedScope->lastDataChunk()->samples = {wave};
  auto demods = std::make_shared<qvData<qvDemodSample>>(true);
  demods->grow(1);
  demods->lastDataChunk()->samples = {qvDemodSample{}};
  const CoreNodeTree trees[] = {
      {{"/dev8/v", doubles}},
      {{"/dev8/s", texts}, {"/dev8/d", demods}},
      {{"/dev8/scopes/0/wave", scope}},
      {{"/dev8/scopes/1/wave", untimedScope}},
  };
  for (const CoreNodeTree& tree : trees) {
    // Removes the previous tree's output, so N_000 holds just the files of this one when it is
    // read back.
    fs::remove_all(directory);
    CSVInterface writer("A", "D", directory.string(), "N", 0, ";", false);
    writer.save(tree, "C");
    writer.writeStructure();
    std::vector<uint8_t> input;
    for (const auto& entry : fs::directory_iterator(directory / "N_000")) {
      std::ifstream in(entry.path().string(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Only the bare file name is stored, since plainFileName refuses a name with separators.
      FuzzPieces::addPiece(input, bytesOf(entry.path().filename().string()));
      FuzzPieces::addPiece(input, bytesOf(text));
    }
    seeds.add(input);
  }
  fs::remove_all(directory);
}
