// The two bounds on a program's waveforms, made small through the device
// model: what the compilation may hold while it evaluates, and what its
// plays place into the image.

#include "CompilerTestSupport.hpp"
#include "ProgramTestSupport.hpp"

#include "Compiler/CompilerExceptions.hpp"
#include "Waveform/Wavetable.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vextro;
using vextro::testing::messageTexts;
using vextro::testing::ProgramBed;

using Strings = std::vector<std::string>;

namespace {

/// 2047 image samples; the compilation may hold 2302.
constexpr uint64_t smallImage = 4096;

struct SmallImage {
  SmallImage() { bed.constants.imageMemorySize = smallImage; }

  /// The compile error, or "" when the program compiles.
  std::string compile(const std::string& source) {
    try {
      bed.compile(source);
    } catch (const CompilerException& error) {
      return error.what();
    }
    return "";
  }

  /// The waveforms the image holds, by their generator.
  Strings used() const {
    Strings names;
    for (const auto& waveform : bed.wavetable->waveforms()) {
      if (waveform->used) {
        names.push_back(waveform->generatorName + " " + std::to_string(waveform->samples.size()));
      }
    }
    return names;
  }

  /// Samples of every waveform the table holds.
  size_t held() const {
    size_t samples = 0;
    for (const auto& waveform : bed.wavetable->waveforms()) {
      samples += waveform->samples.size();
    }
    return samples;
  }

  ProgramBed bed{DEVICE_TYPE_TALUMBO};
};

} // namespace

// Copies of one long waveform are refused at the first that would exceed
// what the compilation may hold, before it is made.
TEST(WaveformMemoryBound, CopiesOfALongWaveformAreRefusedWhereTheyExceedTheBound) {
  SmallImage image;
  const std::string source = "wave w0 = ones(600);\n"
                             "wave w1 = scale(w0, 0.9);\n"
                             "wave w2 = scale(w0, 0.8);\n"
                             "wave w3 = scale(w0, 0.7);\n"
                             "wave w4 = scale(w0, 0.6);\n"
                             "playWave(w1);\n";
  EXPECT_EQ(image.compile(source), "Compiler error while evaluating sequence");
  const Strings messages = messageTexts(image.bed.compiler);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), "error 4: argument 1 (wave) of scale out of range, positive overflow");
  EXPECT_EQ(image.held(), 3u * 600);
}

// A long waveform the program only cuts from is held while compiling but
// never reaches the image.
TEST(WaveformMemoryBound, AWaveformCutFromALongerOneLeavesTheLongerOneOutOfTheImage) {
  SmallImage image;
  EXPECT_EQ(image.compile("wave a = ones(1200);\n"
                          "wave b = cut(a, 0, 127);\n"
                          "wave c = ones(896);\n"
                          "playWave(b);\n"
                          "playWave(c);\n"),
            "");
  EXPECT_EQ(image.used(), (Strings{"cut 128", "ones 896"}));
  EXPECT_EQ(image.bed.wavetable->memorySize(), 2u * (128 + 896));
  EXPECT_TRUE(image.bed.compiler.messages.empty());
}

// Waveforms the compilation may hold, played together beyond the image: the
// play that would fill it is refused, a waveform played again counts once.
TEST(WaveformMemoryBound, PlaysBeyondTheImageAreRefusedAtThePlay) {
  SmallImage fits;
  EXPECT_EQ(fits.compile("wave a = ones(960);\nwave b = zeros(960);\n"
                         "playWave(a);\nplayWave(b);\nplayWave(a);\n"),
            "");
  EXPECT_EQ(fits.used().size(), 2u);

  SmallImage beyond;
  EXPECT_EQ(beyond.compile("wave a = ones(1104);\nwave b = zeros(1104);\n"
                           "playWave(a);\nplayWave(b);\n"),
            "Compiler error while evaluating sequence");
  const auto& waveforms = beyond.bed.wavetable->waveforms();
  const auto second = std::find_if(waveforms.begin(), waveforms.end(),
                                   [](const auto& waveform) { return waveform->generatorName == "zeros"; });
  ASSERT_NE(second, waveforms.end());
  EXPECT_EQ(messageTexts(beyond.bed.compiler), (Strings{"error 4: argument '" + (*second)->name +
                                                        "' of playWave out of range, positive overflow"}));
}
