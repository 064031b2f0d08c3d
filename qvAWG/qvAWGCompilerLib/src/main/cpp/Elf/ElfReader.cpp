/*
 * Answers questions about a loaded ElfReader: sections by name, program and waveform words, the
 * address range and the line table. The functions leave the reader unchanged and decode numbers
 * byte by byte as little-endian.
 */
#include "Elf/ElfReader.hpp"

#include <boost/endian/conversion.hpp>

#include <algorithm>
#include <limits>

namespace vextro {

const ElfSection& getElfSection(const ElfReader& reader, const std::string& name) {
  for (const ElfSection& section : reader.sections) {
    if (section.name == name) {
      return section;
    }
  }
  // The result refers into the reader, so a missing section has to throw.
  throw ElfException("section '" + name + "' not found");
}

ElfCode getElfCode(const ElfReader& reader) {
  ElfCode code;
  if (const ElfSection* section = reader.codeSection) {
    code.address = section->address;
    // Bytes after the last whole word are dropped: 10 bytes give 2 words.
    code.words.resize(section->size / 4);
    for (size_t i = 0; i < code.words.size(); ++i) {
      code.words[i] = boost::endian::load_little_u32(section->data + 4 * i);
    }
  }
  return code;
}

ElfWave getElfWave(const ElfReader& reader) {
  ElfWave wave;
  // The caller picks the waveform through waveIndex; an index past the end gives a default
  // ElfWave.
  if (reader.waveIndex < reader.waveSections.size()) {
    const ElfSection& section = *reader.waveSections[reader.waveIndex];
    wave.address = section.address;
    wave.words.resize(section.size / 2);
    for (size_t i = 0; i < wave.words.size(); ++i) {
      wave.words[i] = boost::endian::load_little_u16(section.data + 2 * i);
    }
  }
  return wave;
}

uint64_t getElfMemorySpan(const ElfReader& reader) {
  if (reader.segments.empty()) {
    return 1;
  }
  uint64_t end = 0;
  for (const ElfSegment& segment : reader.segments) {
    // Summed in 64 bits, so a segment ending at the top of the 32-bit range doesn't wrap. Segments
    // 0x100 (size 0x20) and 0x200 (size 0x40) span 0x140.
    end = std::max<uint64_t>(end, uint64_t(segment.address) + segment.memorySize);
  }
  return end - getElfLowestAddress(reader);
}

uint64_t getElfLowestAddress(const ElfReader& reader) {
  // Without segments this maximum is returned.
  uint64_t lowest = std::numeric_limits<uint64_t>::max();
  for (const ElfSegment& segment : reader.segments) {
    lowest = std::min<uint64_t>(lowest, segment.address);
  }
  return lowest;
}

std::vector<std::array<uint32_t, 3>> getElfLineNumbers(const ElfReader& reader) {
  const ElfSection& table = getElfSection(reader, ".linenr");
  const size_t words = table.size / 4;
  std::vector<std::array<uint32_t, 3>> lines;
  // Takes whole rows of four words, leaving out the first of each: 10 words give two rows.
  for (size_t i = 0; i + 3 < words; i += 4) {
    const uint8_t* entry = table.data + 4 * i;
    lines.push_back({boost::endian::load_little_u32(entry + 4), boost::endian::load_little_u32(entry + 8),
                     boost::endian::load_little_u32(entry + 12)});
  }
  return lines;
}

} // namespace vextro
