#pragma once
// A small program image as the compiler facade writes one, for the ELF
// tests and the seed corpus of the reader's fuzz target.

#include "Elf/ElfWriter.hpp"
#include "Waveform/Waveform.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vextro {
namespace testing {

inline std::shared_ptr<Waveform> testWaveform(const std::string& name, uint16_t channels, uint32_t address,
                                              size_t samples) {
  auto wave = std::make_shared<Waveform>();
  wave->name = name;
  wave->channels = channels;
  wave->address = address;
  wave->markerMasks.assign(channels, 0);
  for (size_t i = 0; i < samples; ++i) {
    wave->samples.push_back(static_cast<double>(i) / static_cast<double>(samples) * 2.0 - 1.0);
    wave->markers.push_back(static_cast<uint8_t>(i % 5 == 0 ? 1 : 0));
    wave->markerMasks[i % channels] |= wave->markers.back();
  }
  return wave;
}

/// Two waveforms, four code words, a line-number table of two entries and
/// two named sections, one of them empty.
inline ElfWriter testProgramImage() {
  ElfWriter writer;
  createElf(writer, 2);
  setElfEntry(writer, 0x80000000);
  addElfWaveSection(writer, testWaveform("a", 1, 0x80000000, 32), 1);
  addElfWaveSection(writer, testWaveform("b", 2, 0x80000040, 16), 0);
  setElfEntry(writer, 0x80000080);
  addElfCodeSection(writer, {0x40100005, 0xf7000000, 1, 0});
  const std::vector<uint32_t> lines = {0, 0, 1, 3, 1, 1, 2, 4};
  addElfSection(writer, lines.data(), static_cast<uint32_t>(4 * lines.size()), ".linenr");
  addElfSection(writer, "p.seq", 5, ".filename");
  addElfSection(writer, nullptr, 0, ".timing");
  return writer;
}

} // namespace testing
} // namespace vextro
