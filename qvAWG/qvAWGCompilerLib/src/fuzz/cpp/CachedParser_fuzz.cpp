// The waveform cache as a damaged or foreign cache folder could hold it: an
// index archive, the cached file of the source's digest and the source text,
// each a piece of the input. The cache either serves the source's samples
// or drops what is damaged and reads the source again; only CsvException
// (a source the reader refuses) may leave it, memory stays in proportion to
// the bytes given, and a second parser over the folder it left behind reads
// the same waveform.

#include "FuzzTarget.hpp"
#include "Waveform/CachedParser.hpp"
#include "Waveform/CsvException.hpp"

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace vextro;
namespace fs = boost::filesystem;

namespace {

const fs::path& cacheFuzzFolder() {
  static const fs::path folder = fs::temp_directory_path() / fs::unique_path("cache-fuzz-%%%%-%%%%");
  return folder;
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path.string(), std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::shared_ptr<Waveform> sourceWaveform(const fs::path& source) {
  auto waveform = std::make_shared<Waveform>();
  waveform->name = "w";
  waveform->origin = Waveform::ORIGIN_FILE;
  waveform->file = std::make_shared<Waveform::File>();
  waveform->file->path = source.string();
  return waveform;
}

/// The waveform through a new parser over the folder, or null when the
/// reader refuses the source.
std::shared_ptr<Waveform> parseThroughCache(const fs::path& cache, const fs::path& source) {
  CachedParser parser(1 << 20, cache.string());
  auto waveform = sourceWaveform(source);
  try {
    parser.parse(waveform, DEVICE_TYPE_VOSKET);
  } catch (const CsvException&) {
    return nullptr;
  }
  if (waveform->markers.size() != waveform->samples.size() ||
      waveform->markerMasks.size() != waveform->channels ||
      (waveform->channels != 0 && waveform->samples.size() % waveform->channels != 0)) {
    std::abort();
  }
  return waveform;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vextro::testing::FuzzPieces pieces(data, size);
  const std::vector<uint8_t> index = pieces.piece();
  const std::vector<uint8_t> cached = pieces.piece();
  const std::vector<uint8_t> text = pieces.piece();

  const fs::path folder = cacheFuzzFolder();
  const fs::path cache = folder / "cache";
  fs::remove_all(folder);
  fs::create_directories(cache);
  const fs::path source = folder / "w.csv";
  writeBytes(source, text);
  // The cached file carries the name of the source's digest, written after
  // the source so that it is not stale.
  const std::vector<uint32_t> digest =
      CachedParser(1, (folder / "digest").string()).computeDigest(*sourceWaveform(source)->file);
  writeBytes(cache / ("csv" + digestToHex(digest) + ".wave"), cached);
  writeBytes(cache / "index", index);

  const auto first = parseThroughCache(cache, source);
  const auto second = parseThroughCache(cache, source);
  if (!first != !second ||
      (first && (first->samples != second->samples || first->markers != second->markers))) {
    std::abort();
  }
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  const fs::path folder = cacheFuzzFolder();
  for (const char* text : {"0.5\n-0.25\n", "1,0\n0.5,1\n-0.5,2\n",
                           "% Time (s);A;B\n0;0.1;0.2\n1e-9;0.3;0.4\n", "", "32767\n-32768\n"}) {
    fs::remove_all(folder);
    const fs::path cache = folder / "cache";
    fs::create_directories(cache);
    const fs::path source = folder / "w.csv";
    writeBytes(source, std::vector<uint8_t>(text, text + std::char_traits<char>::length(text)));
    CachedParser parser(1 << 20, cache.string());
    const auto waveform = sourceWaveform(source);
    try {
      parser.parse(waveform, DEVICE_TYPE_VOSKET);
    } catch (const CsvException&) {
    }
    std::vector<uint8_t> input;
    vextro::testing::FuzzPieces::addPiece(input, readBytes(cache / "index"));
    vextro::testing::FuzzPieces::addPiece(
        input, readBytes(cache / ("csv" + digestToHex(waveform->file->digest) + ".wave")));
    vextro::testing::FuzzPieces::addPiece(
        input, std::vector<uint8_t>(text, text + std::char_traits<char>::length(text)));
    seeds.add(input);
  }
  fs::remove_all(folder);
}
