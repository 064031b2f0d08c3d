/*
 * Builds an ElfWriter in memory, section by section, with a segment for code and for each
 * waveform. createElf discards whatever the writer held, so it comes first, and setElfEntry has to
 * run before addElfCodeSection, which takes the address of the code segment from the entry.
 * Waveform samples are turned into 16-bit device words that stay in the waveform and are also
 * stored in the section, low byte first.
 */
#include "Elf/ElfWriter.hpp"

#include "Elf/ElfFormat.hpp"
#include "Waveform/DeviceSample.hpp"
#include "Waveform/Waveform.hpp"

#include <boost/endian/conversion.hpp>

#include <algorithm>
#include <cstring>

namespace vextro {

namespace {

// The reference points into writer.sections and is good only until the next section is appended.
ElfWriterSection& appendElfSection(ElfWriter& writer, const std::string& name, uint32_t flags,
                                   uint32_t alignment) {
  ElfWriterSection section;
  section.name = name;
  section.type = SHT_PROGBITS;
  section.flags = flags;
  section.alignment = alignment;
  writer.sections.push_back(std::move(section));
  return writer.sections.back();
}

// Ties the segment to the section appended last, so it must follow an append; with no sections the
// index would wrap around. The address is cut to its low 32 bits.
void appendElfSegment(ElfWriter& writer, uint64_t address, uint32_t flags) {
  writer.segments.push_back({static_cast<uint32_t>(address), flags, writer.sections.size() - 1});
}

/// The marker bits the waveform uses in any channel.
unsigned usedMarkerBits(const Waveform& waveform) {
  // Channels without a mask entry add no bits, and masks past the channel count are ignored. Masks
  // 1 and 2 on two channels give 3.
  const size_t channels = std::min<size_t>(waveform.channels, waveform.markerMasks.size());
  unsigned used = 0;
  for (size_t c = 0; c < channels; ++c) {
    used |= waveform.markerMasks[c] & 3u;
  }
  return used;
}

// Writes by index, so bytes must already hold two bytes per sample and deviceWords one entry per
// sample.
template <class Convert>
void convertWaveSamples(Waveform& waveform, std::vector<uint8_t>& bytes, Convert convert) {
  const size_t n = waveform.samples.size();
  const size_t marked = std::min(n, waveform.markers.size());
  const double* samples = waveform.samples.data();
  const uint8_t* markers = waveform.markers.data();
  uint16_t* words = waveform.deviceWords.data();
  for (size_t i = 0; i < marked; ++i) {
    words[i] = convert(markers[i], samples[i]);
  }
  // A waveform short of marker entries has no markers there.
  for (size_t i = marked; i < n; ++i) {
    words[i] = convert(0, samples[i]);
  }
  if constexpr (boost::endian::order::native == boost::endian::order::little) {
    // An empty vector may hand out a null pointer, which memcpy must not get even for length zero.
    if (n > 0) {
      std::memcpy(bytes.data(), words, 2 * n);
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      boost::endian::store_little_u16(&bytes[2 * i], words[i]);
    }
  }
}

} // namespace

void createElf(ElfWriter& writer, uint16_t type) {
  writer = ElfWriter();
  writer.type = type;
}

void setElfEntry(ElfWriter& writer, uint64_t entry) {
  writer.entry = entry;
}

void addElfSection(ElfWriter& writer, const void* data, uint32_t size, const std::string& name) {
  ElfWriterSection& section = appendElfSection(writer, name, 0, 4);
  const auto* bytes = static_cast<const uint8_t*>(data);
  section.bytes.assign(bytes, bytes + size);
}

void addElfCodeSection(ElfWriter& writer, const std::vector<uint32_t>& words) {
  ElfWriterSection& section =
      appendElfSection(writer, ".text", SHF_ALLOC | SHF_EXECINSTR, elf::loadAlignment);
  // Four bytes per word, low byte first: 0x11223344 is stored as 44 33 22 11.
  section.bytes.resize(4 * words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    boost::endian::store_little_u32(&section.bytes[4 * i], words[i]);
  }
  appendElfSegment(writer, writer.entry, PF_R | PF_X);
}

void addElfWaveSection(ElfWriter& writer, const std::shared_ptr<Waveform>& waveform, int sampleFormat) {
  Waveform& wave = *waveform;
  ElfWriterSection& section = appendElfSection(writer, ".wf_" + wave.name, SHF_ALLOC, elf::loadAlignment);
  const size_t n = wave.samples.size();
  wave.deviceWords.resize(n);
  section.bytes.resize(2 * n);
  // Format 1 picks the conversion by the marker bits in use: none takes the 16-bit one, bit 0
  // alone the 15-bit one, and 2 or 3 the 14-bit one. Other formats use the 14-bit conversion
  // whatever the masks say.
  const unsigned used = sampleFormat == 1 ? usedMarkerBits(wave) : 3u;
  if (used == 0) {
    convertWaveSamples(wave, section.bytes, [](uint8_t, double x) { return toDeviceSample16(x); });
  } else if (used == 1) {
    convertWaveSamples(wave, section.bytes, [](uint8_t m, double x) { return toDeviceSample15(m, x); });
  } else {
    convertWaveSamples(wave, section.bytes, [](uint8_t m, double x) { return toDeviceSample14(m, x); });
  }
  appendElfSegment(writer, wave.address, PF_R);
}

} // namespace vextro
