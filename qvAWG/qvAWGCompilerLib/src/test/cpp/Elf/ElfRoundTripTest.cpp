/*
 * Writes ELF images with the writer and reads them back, comparing sections, code, waves, line
 * numbers and addresses. Other tests look at the writer alone, to see how samples and markers
 * become device words, or damage a saved file before loading it. The damaged files show which
 * failures throw ElfException and which give a reader with empty results.
 */
#include "Elf/ElfReader.hpp"
#include "Elf/ElfWriter.hpp"
#include "ElfTestImage.hpp"
#include "TempDir.hpp"
#include "Waveform/Waveform.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <string>

using namespace vextro;
using vextro::testing::fileContents;
using vextro::testing::TempDir;
using vextro::testing::testProgramImage;
using vextro::testing::testWaveform;

namespace {

// Takes the length from the section, so zero bytes inside the data are kept.
std::string sectionText(const ElfSection& section) {
  return std::string(reinterpret_cast<const char*>(section.data), section.size);
}

// Gives the text of an ElfException, or a fixed text when the call returns normally; exceptions of
// other types are not caught.
std::string roundTripElfMessage(const std::function<void()>& call) {
  try {
    call();
  } catch (const ElfException& e) {
    return e.what();
  }
  return "no exception";
}

} // namespace

TEST(ElfRoundTrip, EverythingWrittenReadsBackEqual) {
  TempDir dir;
  const std::string path = (dir.path() / "p.elf").string();
  const ElfWriter writer = testProgramImage();
  ASSERT_TRUE(saveElf(writer, path));
  ASSERT_TRUE(isElfFile(path));
  const ElfReader reader = loadElf(path);

  ASSERT_EQ(reader.sections.size(), 2 + writer.sections.size());
  EXPECT_EQ(reader.sections[0].name, "");
  EXPECT_EQ(reader.sections[1].name, ".shstrtab");
  for (size_t i = 0; i < writer.sections.size(); ++i) {
    // The reader lists the null section and ".shstrtab" ahead of the writer's own sections, which
    // shifts the index by two.
    const ElfSection& read = reader.sections[2 + i];
    const ElfWriterSection& written = writer.sections[i];
    EXPECT_EQ(read.name, written.name);
    EXPECT_EQ(read.type, written.type);
    EXPECT_EQ(read.flags, written.flags);
    EXPECT_EQ(sectionText(read), std::string(written.bytes.begin(), written.bytes.end())) << written.name;
  }
  const ElfCode code = getElfCode(reader);
  EXPECT_EQ(code.address, 0x80000080u);
  EXPECT_EQ(code.words, (std::vector<uint32_t>{0x40100005, 0xf7000000, 1, 0}));
  const ElfWave wave = getElfWave(reader);
  EXPECT_EQ(wave.address, 0x80000000u);
  EXPECT_EQ(wave.words.size(), 32u);
  ASSERT_EQ(reader.waveSections.size(), 2u);
  EXPECT_EQ(reader.waveSections[1]->name, ".wf_b");
  EXPECT_EQ(reader.waveSections[1]->address, 0x80000040u);
  // The code starts 0x80 above the lowest address and adds four words of 4 bytes, 16 in all.
  EXPECT_EQ(getElfMemorySpan(reader), 0x80u + 16u);
  EXPECT_EQ(getElfLowestAddress(reader), 0x80000000u);
  EXPECT_EQ(getElfLineNumbers(reader), (std::vector<std::array<uint32_t, 3>>{{0, 1, 3}, {1, 2, 4}}));
  EXPECT_EQ(sectionText(getElfSection(reader, ".filename")), "p.seq");
  // A beginning of an existing name must not match: ".filenam" is reported as missing although
  // ".filename" is there.
  EXPECT_EQ(roundTripElfMessage([&] { getElfSection(reader, ".filenam"); }),
            "ELF Expection : section '.filenam' not found");
}

TEST(ElfRoundTrip, ConvertedWordsStayWithTheWaveform) {
  auto wave = testWaveform("w", 2, 0x100, 8);
  // NaN has no level to convert, so word 3 must come out as 2, the marker set below and nothing
  // else.
  wave->samples[3] = std::numeric_limits<double>::quiet_NaN();
  wave->markers.assign(8, 0);
  wave->markers[3] = 2;
  wave->markerMasks = {0, 2};
  ElfWriter writer;
  createElf(writer, 2);
  addElfWaveSection(writer, wave, 1);
  ASSERT_EQ(wave->deviceWords.size(), 8u);
  // Read as a signed word, 0x8004 is -32764, or 4 * -8191: a 14-bit level above two clear marker
  // bits.
  EXPECT_EQ(wave->deviceWords[0], 0x8004);
  EXPECT_EQ(wave->deviceWords[3], 2) << "a NaN sample keeps only its marker bits";
  const std::vector<uint8_t>& bytes = writer.sections[0].bytes;
  ASSERT_EQ(bytes.size(), 16u);
  // The section stores a word low byte first, so the 8 words fill 16 bytes.
  EXPECT_EQ(bytes[0] | bytes[1] << 8, wave->deviceWords[0]);
  EXPECT_EQ(writer.segments[0].address, 0x100u);
}

TEST(ElfRoundTrip, WaveformShortOfMarkersOrChannels) {
  ElfWriter writer;
  createElf(writer, 2);
  auto noChannels = std::make_shared<Waveform>();
  noChannels->samples = {1.0, -1.0};
  addElfWaveSection(writer, noChannels, 1);
  // No bits are given up for markers here: 1.0 and -1.0 become 32767 and -32767 over the full 16
  // bits.
  EXPECT_EQ(noChannels->deviceWords, (std::vector<uint16_t>{0x7fff, 0x8001}));
  auto fewMarkers = testWaveform("m", 1, 0, 4);
  // One marker is left for four samples. All four words must still be made, with the marker in the
  // first.
  fewMarkers->markers.resize(1);
  addElfWaveSection(writer, fewMarkers, 0);
  EXPECT_EQ(fewMarkers->deviceWords.size(), 4u);
  EXPECT_EQ(fewMarkers->deviceWords[0] & 3, 1);
  auto empty = std::make_shared<Waveform>();
  // Even a waveform without samples adds a section. Its name is the bare prefix, as the waveform
  // has no name to append.
  addElfWaveSection(writer, empty, 1);
  EXPECT_TRUE(writer.sections.back().bytes.empty());
  EXPECT_EQ(writer.sections.back().name, ".wf_");
}

TEST(ElfRoundTrip, EveryTruncationIsRefused) {
  TempDir dir;
  const std::string whole = (dir.path() / "whole.elf").string();
  ASSERT_TRUE(saveElf(testProgramImage(), whole));
  std::ifstream in(whole, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string cut = (dir.path() / "cut.elf").string();
  for (size_t length = 0; length < bytes.size(); ++length) {
    // The file is rewritten for each length, and the temporary stream closes it before loadElf
    // opens it.
    std::ofstream(cut, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(length));
    const std::string message = roundTripElfMessage([&] { loadElf(cut); });
    // The first 4 bytes are the ELF magic and the first 16 the identification. With the magic
    // present but the identification incomplete, the format is called unsupported; below 4 and
    // from 16 on, the file is called invalid.
    if (length >= 4 && length < 16) {
      EXPECT_EQ(message, "ELF Expection : Unsupported binary file format\n") << length;
    } else {
      EXPECT_EQ(message, "ELF Expection : '" + cut + "' is not a valid ELF file") << length;
    }
  }
}

TEST(ElfRoundTrip, ImageWithoutNameTableHasUnnamedSections) {
  TempDir dir;
  const std::string path = (dir.path() / "p.elf").string();
  ASSERT_TRUE(saveElf(testProgramImage(), path));
  {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    // Offset 50 of the 32-bit ELF header holds the index of the section name table; zero means
    // there is none. The inner block closes the file before it is loaded.
    file.seekp(50);
    file.write("\0\0", 2);
  }
  const ElfReader reader = loadElf(path);
  // Code and wave sections are recognised by name, so without names none is found. Loading still
  // succeeds, and getElfCode returns no words.
  EXPECT_EQ(reader.codeSection, nullptr);
  EXPECT_TRUE(reader.waveSections.empty());
  EXPECT_EQ(getElfSection(reader, "").type, 0u);
  EXPECT_EQ(getElfCode(reader).words.size(), 0u);
}
