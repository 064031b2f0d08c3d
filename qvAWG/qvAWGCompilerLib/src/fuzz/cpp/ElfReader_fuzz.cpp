// ELF files as anyone could hand them over, loaded and read through every
// accessor: the reader either refuses a file with ElfException or gives
// sections whose every byte lies in the file.

#include "Elf/ElfReader.hpp"
#include "Elf/ElfWriter.hpp"
#include "ElfTestImage.hpp"
#include "FuzzTarget.hpp"

#include <boost/filesystem.hpp>

#include <fstream>
#include <iterator>

using namespace vextro;

namespace {

const std::string& elfFuzzPath() {
  static const std::string path =
      (boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("elf-fuzz-%%%%-%%%%.elf"))
          .string();
  return path;
}

// Reads each byte of the section, so a size or pointer that leaves the loaded data is touched
// here, where a memory checker can see it.
unsigned touchElfSection(const ElfSection& section) {
  unsigned sum = 0;
  for (uint32_t i = 0; i < section.size; ++i) {
    sum += section.data[i];
  }
  return sum + static_cast<unsigned>(section.name.size());
}

// Goes through the same path as the fuzz input, so each call overwrites the file and the bytes
// must be read back before the next save.
std::vector<uint8_t> savedElfBytes(const ElfWriter& writer) {
  saveElf(writer, elfFuzzPath());
  std::ifstream in(elfFuzzPath(), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream file(elfFuzzPath(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ElfReader reader;
  try {
    reader = loadElf(elfFuzzPath());
  } catch (const ElfException&) {
    return 0;
  }
  // Writes to a volatile cannot be dropped, which keeps the compiler from removing the reads that
  // feed it.
  volatile unsigned sink = 0;
  for (const ElfSection& section : reader.sections) {
    // The lookup by name stands outside a try block on purpose of the check: a listed name must be
    // found, and an ElfException here would end the run as a failure.
    sink =
        sink + touchElfSection(section) + touchElfSection(getElfSection(reader, std::string(section.name)));
  }
  for (const char* name : {".text", ".linenr", ".version_bin", "x"}) {
    try {
      sink = sink + touchElfSection(getElfSection(reader, name));
    } catch (const ElfException&) {
    }
  }
  sink = sink + static_cast<unsigned>(getElfCode(reader).words.size());
  // The bound is inclusive, so the index one past the last section is asked for too: two wave
  // sections give indices 0, 1 and 2.
  for (uint32_t i = 0; i <= reader.waveSections.size(); ++i) {
    reader.waveIndex = i;
    sink = sink + static_cast<unsigned>(getElfWave(reader).words.size());
  }
  sink = sink + static_cast<unsigned>(getElfMemorySpan(reader) + getElfLowestAddress(reader));
  try {
    sink = sink + static_cast<unsigned>(getElfLineNumbers(reader).size());
  } catch (const ElfException&) {
  }
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  seeds.add(savedElfBytes(testing::testProgramImage()));
  ElfWriter cache;
  createElf(cache, 3);
  for (const char* name : {".format", ".file_name", ".channels", ".marker_bits", ".data", ".marker"}) {
    // The name doubles as the content; four bytes are taken, which even the shortest name, .data,
    // can supply.
    addElfSection(cache, name, 4, name);
  }
  seeds.add(savedElfBytes(cache));
  ElfWriter unaligned;
  createElf(unaligned, 2);
  addElfWaveSection(unaligned, testing::testWaveform("u", 1, 0x1010, 8), 1);
  seeds.add(savedElfBytes(unaligned));
  // The literal is split because a hex escape takes every hex digit that follows, and the E would
  // otherwise become part of it.
  seeds.add(std::string("\x7f"
                        "ELF"));
}
