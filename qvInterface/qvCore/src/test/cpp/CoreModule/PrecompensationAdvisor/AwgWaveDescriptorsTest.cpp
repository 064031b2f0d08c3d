// The waveform descriptors of an AWG core and the decoding of one output's
// samples from a wave's words.

#include "CoreModule/PrecompensationAdvisor/AwgWaveDescriptors.hpp"

#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using impl::AwgWaveDescriptor;
using impl::AwgWaveDescriptors;
using impl::decodeAwgChannel;

// Checks how the JSON text describing an AWG core's waves becomes channel counts, lengths and
// marker flags, and how one output's samples are taken from a wave's raw bytes. Construction does
// not throw on a text it cannot read: the failure is held in parsed() and parseError(), and
// waveCount() and wave() throw when asked for something the text lacks. The channel count and
// marker flag of a descriptor are the same values that decodeAwgChannel takes to split the words
// into frames.
TEST(AwgWaveDescriptors, EntriesGiveChannelsLengthAndMarkers) {
  const AwgWaveDescriptors d(R"({"waveforms": [
      {"channels": "2", "length": "100", "marker_bits": "1;1", "name": "w0"},
      {"channels": 1, "length": 7, "marker_bits": "0"},
      {"channels": " 3x", "length": "+12 samples", "marker_bits": "0;0"},
      {"channels": "1", "length": "-5", "marker_bits": "1;0"}]})");
  ASSERT_TRUE(d.parsed());
  ASSERT_EQ(d.waveCount(), 4u);
  struct Expected {
    int32_t channels;
    int32_t length;
    bool markers;
  };
  // Numbers may be JSON numbers or strings. In a string, leading blanks, a plus sign and trailing
  // text are accepted, so "+12 samples" reads as 12. One set bit in the marker list is enough:
  // "1;0" gives true. A negative length passes through as it is.
  const std::vector<Expected> expected = {{2, 100, true}, {1, 7, false}, {3, 12, false}, {1, -5, true}};
  for (size_t i = 0; i < expected.size(); ++i) {
    const AwgWaveDescriptor w = d.wave(i);
    EXPECT_EQ(w.channels, expected[i].channels) << i;
    EXPECT_EQ(w.length, expected[i].length) << i;
    EXPECT_EQ(w.markers, expected[i].markers) << i;
  }
  EXPECT_EQ(AwgWaveDescriptors(R"({"waveforms": []})").waveCount(), 0u);
}

TEST(AwgWaveDescriptors, InvalidTextAndUnusableEntries) {
  const AwgWaveDescriptors broken(R"({"waveforms": [)");
  EXPECT_FALSE(broken.parsed());
  EXPECT_NE(broken.parseError(), "");
  // A text that failed to parse gives the same message here as a readable one without the list, so
  // the cause has to be taken from parseError().
  EXPECT_EQ(thrownMessage([&] { broken.waveCount(); }),
            "The AWG waveform descriptors have no \"waveforms\" list.");
  EXPECT_EQ(thrownMessage([] { AwgWaveDescriptors(R"({"waves": []})").waveCount(); }),
            "The AWG waveform descriptors have no \"waveforms\" list.");
  struct Case {
    const char* entry;
    const char* message;
  };
  // Each entry breaks one rule. 2147483648 is one more than the largest 32-bit integer, and "x1"
  // has no leading digits to read. Unlike a negative length, a negative channel count is refused.
  const std::vector<Case> cases = {
      {R"({"length": "1", "marker_bits": "0"})",
       "Wave 0 of the AWG waveform descriptors has no \"channels\"."},
      {R"({"channels": "1", "marker_bits": "0"})",
       "Wave 0 of the AWG waveform descriptors has no \"length\"."},
      {R"({"channels": "1", "length": "1"})",
       "Wave 0 of the AWG waveform descriptors has no \"marker_bits\"."},
      {R"({"channels": "x1", "length": "1", "marker_bits": "0"})",
       "Wave 0 of the AWG waveform descriptors has a \"channels\" that is no 32-bit integer: 'x1'."},
      {R"({"channels": "1", "length": 2147483648, "marker_bits": "0"})",
       "Wave 0 of the AWG waveform descriptors has a \"length\" that is no 32-bit integer: '2147483648'."},
      {R"({"channels": "-1", "length": "1", "marker_bits": "0"})",
       "Wave 0 of the AWG waveform descriptors has a negative channel count: -1."},
  };
  for (const Case& c : cases) {
    // The constructor accepts these entries, and the error comes from wave(0), which is why only
    // that call sits inside thrownMessage.
    const AwgWaveDescriptors d(std::string(R"({"waveforms": [)") + c.entry + "]}");
    EXPECT_EQ(thrownMessage([&] { d.wave(0); }), c.message) << c.entry;
  }
  EXPECT_EQ(thrownMessage([] { AwgWaveDescriptors(R"({"waveforms": []})").wave(0); }),
            "Wave 0 of the AWG waveform descriptors does not exist.");
}

// A data server's text nested 100000 levels deep overflowed the reader's
// stack; it is refused like a broken text, and the deepest accepted nesting
// still reads.
TEST(AwgWaveDescriptors, DeepNestingIsRefusedBeforeReading) {
  // The brackets balance, so the depth alone is the reason for the refusal.
  const std::string deep = R"({"waveforms": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const AwgWaveDescriptors refused(deep);
  EXPECT_FALSE(refused.parsed());
  EXPECT_EQ(refused.parseError(), "The AWG waveform descriptors text is nested deeper than 64 levels.");

  const std::string entry = R"({"channels": "1", "length": "3", "marker_bits": "0", "extra": )";
  // The outer object, the list and the entry object make up three levels, and the arrays in
  // "extra" add the rest: nested(64) has 61 of them. levels must be at least 3, or the unsigned
  // subtraction wraps.
  const auto nested = [&](size_t levels) {
    return R"({"waveforms": [)" + entry + std::string(levels - 3, '[') + std::string(levels - 3, ']') + "}]}";
  };
  const AwgWaveDescriptors deepest(nested(64));
  ASSERT_TRUE(deepest.parsed()) << deepest.parseError();
  EXPECT_EQ(deepest.wave(0).length, 3);
  EXPECT_FALSE(AwgWaveDescriptors(nested(65)).parsed());
}

// Lays the words out low byte first, the order decodeAwgChannel reads. The cast to uint16_t keeps
// the bit pattern of negative words: -32768 is 0x8000 and becomes 0x00, 0x80.
std::vector<uint8_t> awgWordBytes(const std::vector<int16_t>& words) {
  std::vector<uint8_t> bytes;
  for (const int16_t w : words) {
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(w) & 0xFF));
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(w) >> 8));
  }
  return bytes;
}

TEST(AwgWaveDescriptors, OneChannelIsDecodedFromTheFrames) {
  std::vector<int16_t> words;
  for (int16_t i = 0; i < 12; ++i) {
    words.push_back(static_cast<int16_t>(1000 * i - 6000));
  }
  const std::vector<uint8_t> bytes = awgWordBytes(words);
  struct Case {
    int32_t channels;
    bool markers;
    int64_t awgIndex;
    std::vector<size_t> taken;
  };
  // A frame holds one word per channel plus one marker word if there are markers, and the output
  // takes the channel awgIndex modulo channels. With 2 channels and markers, output 5 takes
  // channel 1 of frames of three words: 1, 4, 7, 10. Five channels fit twice into 12 words,
  // leaving two words unused, and 13 channels give no complete frame.
  const std::vector<Case> cases = {
      {2, true, 5, {1, 4, 7, 10}},
      {2, true, 4, {0, 3, 6, 9}},
      {2, false, 3, {1, 3, 5, 7, 9, 11}},
      {1, false, 5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {1, true, 1, {0, 2, 4, 6, 8, 10}},
      {5, false, 0, {0, 5}},
      {13, false, 1, {}},
  };
  for (const Case& c : cases) {
    std::vector<double> expected;
    for (const size_t i : c.taken) {
      // Division by 32767 makes the largest positive word exactly 1.0.
      expected.push_back(words[i] / 32767.0);
    }
    EXPECT_EQ(decodeAwgChannel(bytes, c.channels, c.markers, c.awgIndex), expected) << c.channels;
  }
  // A trailing odd byte or partial frame is no sample; -32768 lies just below -1.
  std::vector<uint8_t> odd = awgWordBytes({-32768, 32767, 5});
  odd.push_back(0x7F);
  // Seven bytes hold one whole frame of two words. The word 5 and the extra byte make up less than
  // a second frame and are dropped.
  EXPECT_EQ(decodeAwgChannel(odd, 2, false, 0), std::vector<double>{-32768 / 32767.0});
}

} // namespace
} // namespace testing
} // namespace vextro
