/*
 * Checks what a Waveform tells about itself: its length per channel, its info text and its JSON
 * record. The records are filled field by field without a wavetable, so the results must follow
 * from the fields alone.
 */
#include "Waveform/Waveform.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>
#include <vector>

using namespace vextro;

namespace {

Waveform waveformRecordOf(int32_t origin, size_t values, uint16_t channels, std::vector<uint8_t> masks) {
  Waveform w;
  w.name = "w1";
  w.origin = origin;
  w.samples.assign(values, 0.0);
  w.markers.assign(values, 0);
  w.channels = channels;
  w.markerMasks = std::move(masks);
  return w;
}

std::string compactJson(const boost::property_tree::ptree& tree) {
  std::ostringstream out;
  // false leaves out the indentation; the writer still ends with a line break and puts every value
  // in quotes, numbers included.
  boost::property_tree::write_json(out, tree, false);
  return out.str();
}

} // namespace

TEST(Waveform, InfoTextAndLengthPerChannel) {
  struct InfoCase {
    int32_t origin;
    size_t values;
    uint16_t channels;
    uint32_t length;
    std::string text;
  };
  // The length is the number of values divided by the channels and rounded down: 2001 values in
  // two channels give 1000. Without channels it is the number of values itself, 5 for 5. The
  // origins 7 and -1 have no name of their own and read UNDEF.
  const std::vector<InfoCase> cases = {
      {0, 1000, 1, 1000, "Name: w1 (CSV) 1000 samples & 1 channels"},
      {1, 2001, 2, 1000, "Name: w1 (RAW) 1000 samples & 2 channels"},
      {2, 0, 0, 0, "Name: w1 (GEN) 0 samples & 0 channels"},
      {2, 5, 0, 5, "Name: w1 (GEN) 5 samples & 0 channels"},
      {7, 6, 3, 2, "Name: w1 (UNDEF) 2 samples & 3 channels"},
      {-1, 1, 1, 1, "Name: w1 (UNDEF) 1 samples & 1 channels"},
  };
  for (const InfoCase& c : cases) {
    const Waveform w = waveformRecordOf(c.origin, c.values, c.channels, std::vector<uint8_t>(c.channels, 0));
    EXPECT_EQ(w.length(), c.length);
    EXPECT_EQ(w.infoText(), c.text);
  }
}

TEST(Waveform, MarkerBitsCountTheSignificantBitsOfAllChannels) {
  struct MaskCase {
    uint16_t channels;
    std::vector<uint8_t> masks;
    std::string markerBits;
  };
  // One figure is worked out over all channels and repeated for each: the highest place set among
  // the two low bits. So 2 alone gives 2 although a single bit is set, {1, 0} gives 1 for both
  // channels, and 0xfc, with its low bits clear, gives 0.
  const std::vector<MaskCase> cases = {
      {2, {1, 0}, "1;1"}, {2, {1, 2}, "2;2"},   {3, {1, 0, 0}, "1;1;1"}, {3, {0, 0, 0}, "0;0;0"},
      {1, {2}, "2"},      {1, {0xfc}, "0"},     {0, {}, ""},
      // Masks beyond the channel count do not count.
      {1, {0, 3}, "0"},
  };
  for (const MaskCase& c : cases) {
    const Waveform w = waveformRecordOf(2, c.channels, c.channels, c.masks);
    EXPECT_EQ(w.jsonRecord().get<std::string>("marker_bits"), c.markerBits);
  }
}

TEST(Waveform, JsonRecordOfAGeneratedAndAFileWaveform) {
  Waveform gauss = waveformRecordOf(2, 1024, 1, {0});
  gauss.name = "__gauss_12_0";
  gauss.functionText = "gauss(1024, 512, 100)";
  EXPECT_EQ(compactJson(gauss.jsonRecord()),
            "{\"name\":\"__gauss_12_0\",\"filename\":\"\",\"function\":\"gauss(1024, 512, 100)\",\"channels\":\"1\","
            "\"marker_bits\":\"0\",\"length\":\"1024\",\"timestamp\":\"0000000000000000\"}\n");

  Waveform fromFile = waveformRecordOf(0, 4, 1, {0});
  fromFile.file = std::make_shared<Waveform::File>();
  fromFile.file->path = "/waves/w1.csv";
  // Copying the record copies the pointer, so both names refer to one File and report the same
  // path.
  Waveform copy = fromFile;
  copy.name = "w1_copy";
  EXPECT_EQ(copy.file, fromFile.file);
  EXPECT_EQ(copy.jsonRecord().get<std::string>("filename"), "/waves/w1.csv");
}
