#pragma once
// Reads the ELF images of the writer (and any 32-bit little-endian ELF
// file) and gives their sections by name, the program code, the waveform
// sections, the memory span of the segments and the line-number table.
// Every error is an ElfException; a crafted or truncated file is refused
// before anything outside it would be read.

#include "Elf/ElfException.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vextro {

/// A section of a loaded image; name and bytes point into the reader, so
/// they live as long as it does.
struct ElfSection {
  std::string_view name;
  uint32_t type = 0;
  uint32_t flags = 0;
  uint32_t address = 0;
  /// The section's bytes in the file (none for a section without file
  /// bytes, SHT_NOBITS).
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

struct ElfSegment {
  uint32_t address = 0;
  uint32_t memorySize = 0;
};

class ElfReader {
public:
  ElfReader() = default;
  ElfReader(ElfReader&&) = default;
  ElfReader& operator=(ElfReader&&) = default;
  ElfReader(const ElfReader&) = delete;
  ElfReader& operator=(const ElfReader&) = delete;

  /// The whole file; sections point into it.
  std::vector<uint8_t> file;
  std::vector<ElfSection> sections;
  std::vector<ElfSegment> segments;
  /// The last section named ".text", or null.
  const ElfSection* codeSection = nullptr;
  /// Every section whose name begins with ".wf", in table order.
  std::vector<const ElfSection*> waveSections;
  /// The waveform section getElfWave returns.
  uint32_t waveIndex = 0;
};

struct ElfCode {
  uint64_t address = 0;
  std::vector<uint32_t> words;
};

struct ElfWave {
  uint64_t address = 0;
  std::vector<uint16_t> words;
};

/// True when the file can be read and begins with the ELF magic.
bool isElfFile(const std::string& path);

/// Loads the image. Throws ElfException "'<path>' is not a valid ELF file"
/// when the file cannot be read, lacks the magic or its tables, offsets,
/// sizes or names reach outside it; "Unsupported binary file format\n"
/// when it is not 32-bit little-endian.
ElfReader loadElf(const std::string& path);

/// The first section of that name; throws ElfException "section '<name>'
/// not found".
const ElfSection& getElfSection(const ElfReader& reader, const std::string& name);

/// The code section's address and little-endian words; address 0 and no
/// words without one.
ElfCode getElfCode(const ElfReader& reader);

/// The waveform section at the waveform index: address and 16-bit words;
/// address 0 and no words when there is none.
ElfWave getElfWave(const ElfReader& reader);

/// Highest segment end minus lowest segment address; 1 without segments.
uint64_t getElfMemorySpan(const ElfReader& reader);

/// Lowest segment address; all bits set without segments.
uint64_t getElfLowestAddress(const ElfReader& reader);

/// Per complete 16-byte entry of ".linenr": instruction index, listing
/// position and source line. Throws as getElfSection without that section.
std::vector<std::array<uint32_t, 3>> getElfLineNumbers(const ElfReader& reader);

} // namespace vextro
