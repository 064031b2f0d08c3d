/*
 * Tests the waveform generator through a GeneratorBench, which gives access to the generator, its
 * wavetable, the device constants and the warnings raised. A call takes a function name and a list
 * of values and yields a waveform that is kept in the table, so that an equal later call can hand
 * it out again. The tests pin down this reuse, the conversion of arguments with the text and
 * position of its errors, and the refusal of results too large for the image memory. The last one
 * checks Signal, the frames of samples and markers that the functions build.
 */
#include "FrontEnd/EvalResults.hpp"
#include "FrontEnd/VarType.hpp"
#include "ValueException.hpp"
#include "Waveform/WaveformGeneratorException.hpp"
#include "WaveformGeneratorTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace vextro;
using vextro::testing::GeneratorBench;

namespace {

const char* const unequalLengths =
    "the given waveforms are not of same length, shorter waveforms will be filled "
    "with zeros to match the length of the longest waveform";

// The text and position of the value error a call raises; "" and 0 for none.
std::pair<std::string, uint64_t> generatorValueError(GeneratorBench& bench, const std::string& name,
                                                     const std::vector<Value>& arguments) {
  try {
    bench.call(name, arguments);
  } catch (const WaveformGeneratorValueException& e) {
    return {e.what(), e.position};
  }
  return {"", 0};
}

} // namespace

TEST(WaveformGenerator, KnowsRegisteredAndDeprecatedNames) {
  GeneratorBench bench;
  for (const char* name : {"zeros", "rand", "mask", "marker", "circshift", "randomUniform", "join"}) {
    EXPECT_TRUE(bench.generator.isFunction(name)) << name;
  }
  for (const char* name : {"nosuch", "", "Sine", "playWave", "sin"}) {
    EXPECT_FALSE(bench.generator.isFunction(name)) << name;
  }
}

TEST(WaveformGenerator, EvaluateYieldsOneWaveValueNamingTheWaveform) {
  GeneratorBench bench;
  const auto results = bench.generator.evaluate("ones", {Value(int32_t(4))});
  ASSERT_EQ(results->values.size(), 1u);
  const EvalResultValue& value = results->values[0];
  EXPECT_EQ(value.varType, VAR_TYPE_WAVE);
  EXPECT_EQ(value.valueKind, VALUE_KIND_NONE);
  EXPECT_EQ(value.reg, -1);
  ASSERT_TRUE(results->waveform);
  EXPECT_EQ(value.value.toString(), results->waveform->name);
  EXPECT_EQ(bench.table->getWaveform(results->waveform->name), results->waveform);
  EXPECT_EQ(results->waveform->generatorName, "ones");
  EXPECT_EQ(results->waveform->origin, Waveform::ORIGIN_GENERATED);
  EXPECT_TRUE(results->asmList.empty());
}

TEST(WaveformGenerator, ExceptionsWithoutMessageNameTheirClass) {
  EXPECT_STREQ(WaveformGeneratorException("").what(), "WaveformGenerator Exception");
  const WaveformGeneratorValueException valueError("", 3);
  EXPECT_STREQ(valueError.what(), "WaveformGenerator Value Exception");
  EXPECT_EQ(valueError.position, 3u);
}

TEST(WaveformGenerator, ModifiedWaveformIsNotHandedOutAgain) {
  GeneratorBench bench;
  const auto first = bench.call("zeros", {Value(int32_t(16))});
  // Once modified, the samples may no longer be what zeros(16) yields. So the second call makes a
  // new waveform and the third one finds that: first stays at one reference, second goes to two.
  first->modified = true;
  const auto second = bench.call("zeros", {Value(int32_t(16))});
  EXPECT_NE(first, second);
  EXPECT_EQ(first->refCount, 1u);
  EXPECT_EQ(bench.call("zeros", {Value(int32_t(16))}), second);
  EXPECT_EQ(second->refCount, 2u);
}

TEST(WaveformGenerator, UseZerosMarksTheSharedZeroWaveformUsed) {
  GeneratorBench bench;
  const auto earlier = bench.call("zeros", {Value(uint32_t(32))});
  // useZeros looks for zeros with a uint32_t length, the same argument list as the call above, so
  // it takes a second reference to that waveform and marks it used.
  bench.generator.useZeros(32);
  EXPECT_TRUE(earlier->used);
  EXPECT_EQ(earlier->refCount, 2u);
  // No zeros of 48 samples exist yet, so useZeros makes them. The call after it gets that
  // waveform, already marked used.
  bench.generator.useZeros(48);
  const auto made = bench.call("zeros", {Value(uint32_t(48))});
  EXPECT_TRUE(made->used);
  EXPECT_EQ(made->samples.size(), 48u);
  // An int length is another argument list.
  EXPECT_FALSE(bench.call("zeros", {Value(int32_t(48))})->used);
}

TEST(WaveformGenerator, MakeWaveformRunsAGivenFunctionUnderTheCallersName) {
  GeneratorBench bench;
  int runs = 0;
  const WaveformGenerator::Function body = [&runs](const WaveformGenerator::Arguments&) {
    ++runs;
    return Signal(HugePageVector<double>{0.5, -0.5}, 2);
  };
  const std::vector<Value> arguments = {Value("a"), Value("b")};
  const auto made = bench.generator.makeWaveform("__group", arguments, body);
  // Same name and arguments: the waveform is found in the table and body isn't run, which keeps
  // runs at 1.
  EXPECT_EQ(bench.generator.makeWaveform("__group", arguments, body), made);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(made->channels, 2);
  EXPECT_EQ(made->markerMasks, (std::vector<uint8_t>{0, 0}));
  // Random names are never reused, whatever the function.
  bench.generator.makeWaveform("randomGauss", arguments, body);
  bench.generator.makeWaveform("randomGauss", arguments, body);
  EXPECT_EQ(runs, 3);
}

TEST(WaveformGenerator, IntegerConversionsReportBothOverflows) {
  GeneratorBench bench;
  struct Case {
    Value value;
    std::string error;
  };
  const std::string prefix = "argument 2 (markerValue) of marker out of range, ";
  // The kind of number decides the range. A uint32_t must fit an int, so 2^31 is refused. A double
  // is accepted at 3e9, which still fits 32 bits without a sign, and refused at 2^32. Downwards,
  // -2147483649 is one below the smallest int.
  const std::vector<Case> cases = {
      {Value(uint32_t(2147483648u)), prefix + "positive overflow"},
      {Value(4294967296.0), prefix + "positive overflow"},
      {Value(-2147483649.0), prefix + "negative overflow"},
      {Value(3000000000.0), ""},
      {Value(true), ""},
      {Value(-1), ""},
  };
  for (const Case& c : cases) {
    const auto [error, position] = generatorValueError(bench, "marker", {Value(int32_t(1)), c.value});
    EXPECT_EQ(error, c.error) << c.value.toString();
    EXPECT_EQ(position, c.error.empty() ? 0u : 2u);
  }
  // 3e9 reads as the int of its 32 bits; only its two low bits stay.
  EXPECT_EQ(bench.call("marker", {Value(int32_t(1)), Value(3000000000.0)})->markers, std::vector<uint8_t>{0});
}

TEST(WaveformGenerator, ValuesWithoutTypeFailAsTheValueDoes) {
  GeneratorBench bench;
  EXPECT_THROW(bench.call("sine", {Value(int32_t(8)), Value(), Value(1.0)}), ValueException);
  EXPECT_THROW(bench.call("zeros", {Value()}), ValueException);
}

TEST(WaveformGenerator, InterleavedChannelsFillTheMinimumLength) {
  GeneratorBench bench;
  const Value a = bench.wave("vect", {Value(0.1), Value(0.2)});
  const Value b = bench.wave("marker", {Value(int32_t(1)), Value(int32_t(2))});
  // Three frames of two channels make six samples. The first waveform fills the even places with
  // 0.1 and 0.2; the second has one sample, 0.0 with marker 2, at place 1. The rest is zero, and
  // the differing lengths 2 and 1 raise the warning.
  const Signal both = bench.generator.interleaveChannels({a, b}, 3);
  EXPECT_EQ(both.channels, 2);
  EXPECT_EQ(both.samples, (std::vector<double>{0.1, 0.0, 0.2, 0.0, 0.0, 0.0}));
  EXPECT_EQ(both.markers, (std::vector<uint8_t>{0, 2, 0, 0, 0, 0}));
  EXPECT_EQ(both.markerBits, (std::vector<uint8_t>{0, 2}));
  EXPECT_EQ(bench.warnings, std::vector<std::string>{unequalLengths});

  bench.warnings.clear();
  EXPECT_EQ(bench.generator.interleaveChannels({a, a}, 0).samples.size(), 4u);
  EXPECT_TRUE(bench.warnings.empty());
}

TEST(WaveformGenerator, InterleavedResultBeyondTheLargestImageIsRefused) {
  GeneratorBench bench;
  // Images larger than any device takes: the one waveform's limit counts.
  bench.constants.imageMemorySize = uint64_t(1) << 40;
  const Value a = bench.wave("ones", {Value(int32_t(8))});
  const uint64_t half = WaveformGenerator::maxSamples / 2;
  try {
    // half + 1 frames in two channels come to more than maxSamples, though the frame count alone
    // is still below it.
    bench.generator.interleaveChannels({a, a}, half + 1);
    FAIL() << "no error";
  } catch (const WaveformGeneratorValueException& e) {
    EXPECT_STREQ(e.what(), "argument 2 (waveform) of interleave out of range, positive overflow");
    EXPECT_EQ(e.position, 2u);
  }
  // 2^63 frames times two channels is 2^64, which wraps to 0 in 64 bits. The limit has to hold
  // without relying on that product.
  EXPECT_THROW(bench.generator.interleaveChannels({a, a}, uint64_t(1) << 63),
               WaveformGeneratorValueException);
}

// Every sample is two bytes of the image, which must fit the largest a
// device takes: refused from the length, before anything is allocated.
TEST(WaveformGenerator, WaveformsBeyondTheLargestImageAreRefused) {
  const std::string overflow = "argument 1 (length) of zeros out of range, positive overflow";
  // Each length is the smallest one refused for its device: with an empty table the room is one
  // sample less.
  for (const auto& [type, length] : {std::pair{DEVICE_TYPE_TALUMBO, uint32_t(1) << 27},
                                     std::pair{DEVICE_TYPE_VOSKET, uint32_t(1) << 30}}) {
    GeneratorBench bench;
    bench.constants = getDeviceConstants(type);
    try {
      bench.call("zeros", {Value(length)});
      FAIL() << "no error for " << length;
    } catch (const WaveformGeneratorValueException& e) {
      EXPECT_EQ(e.what(), overflow);
      EXPECT_EQ(e.position, 1u);
    }
    EXPECT_TRUE(bench.table->waveforms().empty());
    EXPECT_EQ(bench.generator.sampleRoom(), length - 1);
  }

  // The waveforms count together, wherever they come from, against an
  // image of samples and an eighth more.
  GeneratorBench bench;
  bench.constants.imageMemorySize = 4096;
  const Value ones = bench.wave("ones", {Value(int32_t(1000))});
  bench.table->addFileData("raw", Signal(HugePageVector<double>(40), HugePageVector<uint8_t>(40), {0}, 1),
                           "raw.bin", Waveform::ORIGIN_FILE_DATA);
  // 4096 bytes hold 2048 two-byte samples, of which 2047 count; an eighth of 2047, rounded down,
  // is 255. The 1000 ones and the 40 samples of raw data are then taken off the sum of 2302.
  EXPECT_EQ(bench.table->workingSamples(), 2047u + 255u);
  EXPECT_EQ(bench.generator.sampleRoom(), 2302u - 1040u);
  // 1262 is exactly the room left, so this call passes and a single further sample is one too
  // many.
  bench.call("zeros", {Value(int32_t(1262))});
  EXPECT_EQ(bench.generator.sampleRoom(), 0u);
  EXPECT_THROW(bench.call("ones", {Value(int32_t(1))}), WaveformGeneratorValueException);
  EXPECT_THROW(bench.call("join", {ones, ones}), WaveformGeneratorValueException);
  EXPECT_THROW(bench.call("interleave", {ones, ones}), WaveformGeneratorValueException);
  // An equal call takes no new samples.
  EXPECT_EQ(bench.call("ones", {Value(int32_t(1000))})->name, ones.toString());
}

// A waveform made from others is as long as its source, or as the longest
// of them: refused from that size before its samples are allocated.
TEST(WaveformGenerator, DerivedWaveformsBeyondTheWorkingBoundAreRefused) {
  struct Case {
    const char* function;
    std::vector<int> waveforms; // 0 the long waveform, 1 the short one
    std::vector<Value> numbers;
    std::string message;
    uint64_t position;
  };
  const std::string beyond = " out of range, positive overflow";
  // The error names the long waveform wherever it stands in the argument list, not simply the
  // first argument. Cut includes both ends and takes them in either order: 0 to 1189 is 1190
  // samples, 1189 to 50 is 1140, and both exceed 1102.
  const std::vector<Case> cases = {
      {"scale", {0}, {Value(0.5)}, "argument 1 (wave) of scale" + beyond, 1},
      {"flip", {0}, {}, "argument 1 (waveform) of flip" + beyond, 1},
      {"circshift", {0}, {Value(int32_t(3))}, "argument 1 (wave) of circshift" + beyond, 1},
      {"cut", {0}, {Value(int32_t(0)), Value(int32_t(1189))}, "argument 1 (wave) of cut" + beyond, 1},
      {"cut", {0}, {Value(int32_t(1189)), Value(int32_t(50))}, "argument 1 (wave) of cut" + beyond, 1},
      {"add", {1, 0}, {}, "argument 2 (waveform) of add" + beyond, 2},
      {"multiply", {0, 1, 1}, {}, "argument 1 (waveform) of multiply" + beyond, 1},
      {"filter", {1, 1, 0}, {}, "argument 3 (x) of filter" + beyond, 3},
      {"join", {1, 0}, {}, "argument 2 (waveform) of join" + beyond, 2},
      {"interleave", {1, 0}, {}, "argument 2 (waveform) of interleave" + beyond, 2},
  };
  for (const Case& c : cases) {
    GeneratorBench bench;
    // 2047 image samples and an eighth more: 1200 held leave 1102.
    bench.constants.imageMemorySize = 4096;
    const Value waves[] = {bench.wave("ones", {Value(int32_t(1190))}),
                           bench.wave("ones", {Value(int32_t(10))})};
    std::vector<Value> arguments;
    for (const int w : c.waveforms) {
      arguments.push_back(waves[w]);
    }
    arguments.insert(arguments.end(), c.numbers.begin(), c.numbers.end());
    EXPECT_EQ(generatorValueError(bench, c.function, arguments), std::make_pair(c.message, c.position))
        << c.function;
    EXPECT_EQ(bench.table->waveforms().size(), 2u) << c.function;
    // A result within the room is made.
    bench.constants.imageMemorySize = 8192;
    EXPECT_EQ(bench.call(c.function, arguments)->generatorName, c.function) << c.function;
  }
  // A short part of a long waveform fits.
  GeneratorBench bench;
  bench.constants.imageMemorySize = 4096;
  const Value longWave = bench.wave("ones", {Value(int32_t(1200))});
  // Cut is measured by its result, not by its source: places 0 to 100 are 101 samples, within the
  // 1102 free.
  EXPECT_EQ(bench.call("cut", {longWave, Value(int32_t(100)), Value(int32_t(0))})->samples.size(), 101u);
}

TEST(WaveformGenerator, ReverseKeepsChannelsWithinFrames) {
  struct Case {
    std::vector<double> samples;
    uint16_t channels;
    std::vector<double> reversed;
  };
  // With more channels than samples there is no whole frame and nothing is left. Zero channels
  // define no frame, so the samples come back in their old order.
  const std::vector<Case> cases = {
      {{1, 2, 3}, 1, {3, 2, 1}},
      {{1, 2, 3, 4}, 2, {3, 4, 1, 2}},
      // Frames counted from the end: the leading part frame falls away.
      {{1, 2, 3, 4, 5}, 2, {4, 5, 2, 3}},
      {{1, 2}, 3, {}},
      {{7, 8}, 0, {7, 8}},
  };
  for (const Case& c : cases) {
    // Every marker is 1 while the channel's bits say 5. The mismatch shows that the bits are
    // handed on as they are, not gathered anew from the markers.
    const Signal signal(HugePageVector<double>(c.samples.begin(), c.samples.end()),
                        HugePageVector<uint8_t>(c.samples.size(), 1), {5}, c.channels);
    const Signal reversed = WaveformGenerator::reverseSignal(signal);
    EXPECT_EQ(reversed.samples, c.reversed) << c.samples.size() << " " << c.channels;
    EXPECT_EQ(reversed.markers.size(), c.reversed.size());
    EXPECT_EQ(reversed.markerBits, std::vector<uint8_t>{5});
    EXPECT_EQ(reversed.channels, c.channels);
  }
}

TEST(WaveformGenerator, WaveformArgumentReadsItsFileOnce) {
  GeneratorBench bench;
  // A table without a readable file: the read fails at the first use only.
  const auto file = bench.table->addFile("w", "/nonexistent/w.csv", Waveform::ORIGIN_FILE);
  EXPECT_THROW(bench.call("flip", {Value("w")}), WavetableException);
  // Filling in the samples by hand takes the place of a read. The path still doesn't exist, so a
  // second attempt to open it would throw again.
  file->samples = {0.5, 0.25};
  file->markers = {0, 1};
  file->channels = 1;
  file->markerMasks = {1};
  const auto flipped = bench.call("flip", {Value("w")});
  EXPECT_EQ(flipped->samples, (std::vector<double>{0.25, 0.5}));
  EXPECT_EQ(flipped->markers, (std::vector<uint8_t>{1, 0}));
}

TEST(Signal, AppendOrsMarkersIntoTheirChannelAndCountsFrames) {
  Signal signal(2, 3);
  EXPECT_EQ(signal.samples.capacity(), 6u);
  const std::vector<uint8_t> markers = {1, 0, 2, 2, 0, 0, 1};
  std::vector<size_t> frames;
  for (uint8_t marker : markers) {
    frames.push_back(signal.append(marker, 0.5));
  }
  EXPECT_EQ(frames, (std::vector<size_t>{0, 0, 0, 1, 1, 1, 2}));
  // The first channel got markers 1, 2 and 1, which or to 3; the third got 2 and 0.
  EXPECT_EQ(signal.markerBits, (std::vector<uint8_t>{3, 0, 2}));
  // Seven values make two whole frames; the value in the third, unfinished one doesn't count.
  EXPECT_EQ(signal.frameCount(), 2u);

  Signal none(4, 0);
  // Without channels the index isn't divided, so each value is a frame of its own, and there is no
  // channel to keep marker 3 for.
  EXPECT_EQ(none.append(3, 1.0), 0u);
  EXPECT_EQ(none.append(3, 1.0), 1u);
  EXPECT_TRUE(none.markerBits.empty());
}
