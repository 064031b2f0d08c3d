#pragma once
// Builds the 32-bit little-endian ELF files that carry sequencer output:
// program images (type 2: waveform sections, ".text" and the compiler's
// named sections) and the files of the parsed-waveform cache (type 3, named
// sections only). One writer per file: createElf, add sections, saveElf.
// The file also holds the null section and ".shstrtab" (indices 0 and 1),
// made when it is saved.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

struct Waveform;

struct ElfWriterSection {
  std::string name;
  uint32_t type = 0;
  uint32_t flags = 0;
  uint32_t alignment = 0;
  std::vector<uint8_t> bytes;
};

/// A loadable segment holding exactly one section.
struct ElfWriterSegment {
  uint32_t address = 0;
  uint32_t flags = 0;
  /// Index into ElfWriter::sections.
  size_t section = 0;
};

struct ElfWriter {
  uint16_t type = 0;
  /// The caller's sections in order of addition.
  std::vector<ElfWriterSection> sections;
  std::vector<ElfWriterSegment> segments;
  /// Written to e_entry by saveElf (modulo 2^32); the address of the code
  /// segment when ".text" is added.
  uint64_t entry = 0;
};

/// Starts an empty image of the given ELF file type; entry 0.
void createElf(ElfWriter& writer, uint16_t type);

void setElfEntry(ElfWriter& writer, uint64_t entry);

/// A data section (PROGBITS, no flags, alignment 4) holding a copy of the
/// bytes; size 0 gives an empty section.
void addElfSection(ElfWriter& writer, const void* data, uint32_t size, const std::string& name);

/// ".text" holding the words little-endian (alignment 64, allocated and
/// executable) in a read-and-execute segment at the current entry.
void addElfCodeSection(ElfWriter& writer, const std::vector<uint32_t>& words);

/// ".wf_" + name holding the samples as device words (alignment 64,
/// allocated) in a read-only segment at the waveform's address. Sample
/// format 1 takes the narrowest word the markers need (16-bit without
/// markers, 15-bit with marker bit 0 only, else 14-bit); any other format
/// always 14-bit. The words stay in the waveform's deviceWords.
void addElfWaveSection(ElfWriter& writer, const std::shared_ptr<Waveform>& waveform, int sampleFormat);

/// Lays out and writes the image. The path is replaced only by a complete
/// file (it is written beside it first). False, with nothing left behind,
/// when it cannot be written or the image needs more than 32-bit offsets or
/// extended section numbering.
bool saveElf(const ElfWriter& writer, const std::string& path);

} // namespace vextro
