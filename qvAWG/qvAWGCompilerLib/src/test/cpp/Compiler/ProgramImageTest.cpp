/*
 * Compiles whole programs and checks the resulting image and the limit on waveforms. Waveforms
 * have to be in the table before compileString runs, since the code is placed behind them, and the
 * file is written only after that. The layout test reads the written ELF file back and compares
 * its sections and segments with the addresses the wavetable gives.
 */
#include "ProgramTestSupport.hpp"

#include "Compiler/AWGCompilerImpl.hpp"
#include "Elf/ElfReader.hpp"
#include "TempDir.hpp"
#include "ThrownMessage.hpp"
#include "Waveform/Signal.hpp"
#include "Waveform/Waveform.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace vextro;
using vextro::testing::moduleConfig;
using vextro::testing::TempDir;
using vextro::testing::thrownMessage;

// The program lies behind the waveforms the table laid out: at the base
// address, a program of more than 32 words would cover the first one.
TEST(ProgramImage, SegmentsDoNotOverlap) {
  for (const DeviceType target : {DEVICE_TYPE_TALUMBO, DEVICE_TYPE_VOSKET}) {
    TempDir dir;
    std::ofstream((dir.path() / "w.bin").string(), std::ios::binary) << std::string(256, '\0');
    const AWGCompilerConfig config = moduleConfig(target);
    impl::AWGCompilerImpl compilation(config);
    compilation.loadWaveforms({dir.path().string()});
    // The program does not play w, so the test itself marks the waveform as used.
    compilation.wavetable->getWaveform("w")->used = true;
    std::string source;
    // Forty calls make the code longer than 32 words, which the size check below confirms. A
    // shorter program could not reveal an overlap.
    for (int i = 0; i < 40; ++i) {
      source += "waitWave();\n";
    }
    compilation.compileString(source);
    const std::string path = (dir.path() / "p.elf").string();
    compilation.writeToFile(path);

    const ElfReader image = loadElf(path);
    ASSERT_EQ(image.waveSections.size(), 1u);
    EXPECT_EQ(image.waveSections[0]->name, ".wf_w");
    // The first waveform starts 128 bytes above the base, which is room for 32 words of 4 bytes.
    EXPECT_EQ(image.waveSections[0]->address, config.baseAddress + 128);
    ASSERT_TRUE(image.codeSection);
    // The code begins at the first address the table has left free, so it cannot start before the
    // end of the waveform's section.
    EXPECT_EQ(image.codeSection->address, compilation.wavetable->nextAddress());
    EXPECT_GE(image.codeSection->address, image.waveSections[0]->address + image.waveSections[0]->size);
    EXPECT_GT(image.codeSection->size, 32u * 4);
    std::vector<ElfSegment> segments = image.segments;
    ASSERT_EQ(segments.size(), 2u);
    // Sorting by address makes the overlap check independent of the order in which the file lists
    // its segments.
    std::sort(segments.begin(), segments.end(),
              [](const ElfSegment& a, const ElfSegment& b) { return a.address < b.address; });
    EXPECT_LE(segments[0].address + segments[0].memorySize, segments[1].address) << target;
    EXPECT_EQ(getElfCode(image).address, image.codeSection->address);
  }
}

// Tests both sides of the limit: exactly the maximum, 16000, compiles, and one more is refused.
TEST(ProgramImage, AtMostTheTargetsNumberOfWaveforms) {
  for (const uint64_t extra : {0, 1}) {
    const AWGCompilerConfig config = moduleConfig(DEVICE_TYPE_VOSKET);
    impl::AWGCompilerImpl compilation(config);
    // All entries share one short signal. Their names differ, from w0 upwards, so each one counts
    // as a waveform of its own.
    const Signal signal(HugePageVector<double>(32, 0.5), 1);
    const uint64_t count = compilation.deviceConstants.maxWaveforms + extra;
    for (uint64_t i = 0; i < count; ++i) {
      compilation.wavetable->addFileData("w" + std::to_string(i), signal, "w.bin", Waveform::ORIGIN_FILE_DATA)
          ->used = true;
    }
    // The exception carries only a general text; the actual and the allowed count are found in the
    // compiler's messages. Without an exception the helper returns "no exception".
    const std::string error = thrownMessage([&] { compilation.compileString("waitWave();"); });
    EXPECT_EQ(error, extra ? "Compiler error while generating assembly" : "no exception");
    EXPECT_EQ(compilation.getMessages(),
              extra ? "Compiler Error: number of waveforms in wavetable is too large - "
                      "has 16001 waveforms, maximum is 16000\n"
                    : "");
  }
}
