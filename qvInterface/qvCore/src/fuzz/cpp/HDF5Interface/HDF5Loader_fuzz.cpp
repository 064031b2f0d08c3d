// Result files of the HDF5 creator, edited as a crafted file could be:
// loading ends in nodes or in a QVException. Damage that only the HDF5
// library itself reads (its object headers, B-trees and heaps) can crash
// inside it; such reports name libhdf5 frames, not ours.
//
// Input: a byte choosing the file, then edits of five bytes each: a
// little-endian u32 offset (modulo the file's size) and the byte to put
// there; an offset with the top bit set cuts the file there instead.

#include "FuzzTarget.hpp"

#include "HDF5Interface/HDF5FileCreator.hpp"
#include "HDF5Interface/HDF5Loader.hpp"
#include "HDF5Interface/HDF5NodeBuilders.hpp"
#include "QVException.hpp"

#include <boost/filesystem.hpp>

#include <cstdint>
#include <fstream>
#include <iterator>

using namespace vextro;
namespace fs = boost::filesystem;

namespace {

qvScopeWave hdf5FuzzScope(size_t chunk, size_t) {
  qvScopeWave wave;
  wave.timestamp = 10 + chunk;
  wave.dt = 1e-9;
  wave.sampleformat = 2;
  wave.samplecount = 3;
  wave.waveFloat = {1.0f, 2.0f, static_cast<float>(chunk)};
  return wave;
}

CoreSweeperWave hdf5FuzzSweep(size_t, size_t) {
  CoreSweeperWave wave(SWEEP_RESULT_VALUE, 2, 1, 2, 3);
  wave.timestamp = 99;
  wave.setVector("grid", std::vector<double>{1.0, 2.0});
  wave.setVector("value", std::vector<double>{4.0, 5.0});
  return wave;
}

const fs::path& hdf5FuzzDirectory() {
  static const fs::path path = [] {
    const fs::path directory = fs::temp_directory_path() / fs::unique_path("hdf5load-fuzz-%%%%-%%%%");
    fs::create_directories(directory);
    return directory;
  }();
  return path;
}

/// The files the creator writes for a few small trees.
const std::vector<std::string>& hdf5FuzzBaseFiles() {
  static const std::vector<std::string> files = [] {
    const CoreNodeTree trees[] = {
        {{"/dev8/value", vextro::testing::doubleNode(true, {5}, 4)}},
        {{"/dev8/scopes/0/wave", vextro::testing::nodeWithChunks<qvScopeWave>(true, {1, 2}, 1, hdf5FuzzScope)}},
        {{"/dev8/sweeps/sample", vextro::testing::nodeWithChunks<CoreSweeperWave>(true, {3}, 1, hdf5FuzzSweep)},
         {"/dev8/value", vextro::testing::doubleNode(false, {4}, 2)}},
    };
    std::vector<std::string> contents;
    uint64_t index = 0;
    for (const CoreNodeTree& tree : trees) {
      std::string path;
      {
        HDF5FileCreator creator(hdf5FuzzDirectory().string(), "base", index++, 0, false, "scopeModule", "OndraLI");
        creator.save(tree);
        path = creator.filePath();
      }
      std::ifstream in(path, std::ios::binary);
      contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return contents;
  }();
  return files;
}

} // namespace

// libhdf5 1.10.8 leaks some of its own buffers on the error paths of a
// damaged file; the loader's handles are all closed, so only the library's
// leaks are let through.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhdf5"; }

// A damaged size field can make libhdf5 ask for more memory than exists;
// the system allocator then returns null and the library fails the read, so
// the sanitizer's allocator does the same instead of ending the run.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::vector<std::string>& bases = hdf5FuzzBaseFiles();
  std::string file = bases[data[0] % bases.size()];
  for (size_t at = 1; at + 5 <= size && !file.empty(); at += 5) {
    const uint32_t offset = data[at] | data[at + 1] << 8 | data[at + 2] << 16 | uint32_t(data[at + 3]) << 24;
    if (offset & 0x80000000u) {
      file.resize((offset & 0x7fffffffu) % file.size());
    } else {
      file[offset % file.size()] = static_cast<char>(data[at + 4]);
    }
  }
  const std::string path = (hdf5FuzzDirectory() / "edited.h5").string();
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(file.data(), static_cast<std::streamsize>(file.size()));
  CoreNodeTree tree;
  try {
    loadHDF5file(tree, path, 0, "scopeModule", "dev3", "OndraLI");
  } catch (const QVException&) {
  }
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  for (uint8_t base = 0; base < 3; ++base) {
    seeds.add(std::vector<uint8_t>{base});
  }
  // A chunk header whose stored compound type names a member beyond the
  // record: libhdf5 converted it by copying from far outside its buffer.
  seeds.add(std::vector<uint8_t>{0x74, 0x73, 0x73, 0x01, 0x65, 0x6d});
}
