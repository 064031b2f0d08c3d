// The blob and the ".cal" text of calibration data: round trips, and every
// damaged blob refused with an error before a byte beyond it is read.
// Layouts and texts byte by byte are checked from pytest.

#include "CalibSamples.hpp"
#include "ImpedanceCalibration/CalibTraces.hpp"

#include "LogCapture.hpp"
#include "ThrownMessage.hpp"

#include <boost/endian/conversion.hpp>
#include <boost/property_tree/json_parser/error.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

void expectSameTrace(const CalibTrace& a, const CalibTrace& b) {
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.currentChannel, b.currentChannel);
  EXPECT_EQ(a.voltageRanges, b.voltageRanges);
  EXPECT_EQ(a.currentRanges, b.currentRanges);
  EXPECT_EQ(a.short2TRL, b.short2TRL);
  EXPECT_EQ(a.load2TRC, b.load2TRC);
  EXPECT_EQ(a.voltageOffset, b.voltageOffset);
  EXPECT_EQ(a.frequency, b.frequency);
  EXPECT_EQ(a.data, b.data);
}

TEST(CalibFormats, BlobRoundTripPreparesInterpolators) {
  const CalibTraces calib = sampleCalibTraces();
  std::vector<uint8_t> blob;
  calib.writeCalibTraceBlob(blob);
  CalibTraces back;
  back.parseCalibTraceBlob(blob);
  EXPECT_EQ(back.comment, calib.comment);
  EXPECT_EQ(back.compDelay, calib.compDelay);
  ASSERT_EQ(back.traces.size(), 2u);
  for (size_t t = 0; t < 2; ++t) {
    expectSameTrace(back.traces[t], calib.traces[t]);
  }
  CalibTrace& trace = back.traces[0];
  EXPECT_TRUE(trace.interpolators[0].prepared());
  const auto mid = trace.interpolators[0].interpolate(trace.frequency, trace.data[CALIB_DATA_SHORT], 1, 1500);
  EXPECT_DOUBLE_EQ(mid.real(), 1.0);
}

TEST(CalibFormats, JsonRoundTripKeepsTextsAsWritten) {
  const CalibTraces calib = sampleCalibTraces();
  std::vector<uint8_t> text;
  calib.writeCalibTraceJSON(text);
  CalibTraces back;
  back.traces.push_back(sampleCalibTrace(4));
  back.parseCalibTraceJSON(text, "");
  EXPECT_EQ(back.comment, "cable \"A\" <1k");
  ASSERT_EQ(back.traces.size(), 2u);
  for (size_t t = 0; t < 2; ++t) {
    expectSameTrace(back.traces[t], calib.traces[t]);
  }
  EXPECT_TRUE(back.traces[1].interpolators[4].prepared());
}

// A text cut inside a character by a blob field still gives a readable
// file; whole characters stay as they are.
TEST(CalibFormats, JsonTextsWithBrokenUtf8StayReadable) {
  CalibTraces calib = sampleCalibTraces();
  calib.comment = "cut \xc3 whole \xc3\xa9 end \xe2\x82";
  std::vector<uint8_t> text;
  calib.writeCalibTraceJSON(text);
  const std::string written(text.begin(), text.end());
  EXPECT_NE(written.find("\"COMMENT\": \"cut \\u00c3 whole \xc3\xa9 end \\u00e2\\u0082\","), std::string::npos)
      << written;
  CalibTraces back;
  back.parseCalibTraceJSON(text, "");
  EXPECT_EQ(back.comment, "cut \xc3\x83 whole \xc3\xa9 end \xc3\xa2\xc2\x82");
}

// Fixes the length word so that the reader looks past it.
std::vector<uint8_t> calibResized(std::vector<uint8_t> blob, size_t size) {
  blob.resize(size);
  if (size >= 4) {
    boost::endian::store_little_u32(blob.data(), static_cast<uint32_t>(size));
  }
  return blob;
}

TEST(CalibFormats, EveryTruncatedBlobIsRefused) {
  std::vector<uint8_t> blob;
  sampleCalibTraces().writeCalibTraceBlob(blob);
  for (size_t size = 0; size < blob.size(); ++size) {
    CalibTraces calib;
    const std::string message = thrownMessage([&] { calib.parseCalibTraceBlob(calibResized(blob, size)); });
    EXPECT_NE(message, "no exception") << size;
  }
}

// Every 32-bit word of a valid blob set to values that lengths, addresses
// and counts must not take: each read ends in data or an error.
TEST(CalibFormats, DamagedWordsNeverReadBeyondTheBlob) {
  std::vector<uint8_t> blob;
  sampleCalibTraces().writeCalibTraceBlob(blob);
  for (size_t at = 4; at + 4 <= blob.size(); at += 4) {
    for (uint32_t value : {0u, 1u, 71u, 0x7FFFFFFFu, 0xFFFFFFFFu, static_cast<uint32_t>(blob.size()),
                           static_cast<uint32_t>(blob.size() - 4)}) {
      std::vector<uint8_t> damaged = blob;
      boost::endian::store_little_u32(damaged.data() + at, value);
      CalibTraces calib;
      thrownMessage([&] { calib.parseCalibTraceBlob(damaged); });
      for (const CalibTrace& trace : calib.traces) {
        EXPECT_LE(trace.frequency.size(), blob.size() / 72);
      }
    }
  }
}

TEST(CalibFormats, JsonReaderErrorsComeFromTheirSource) {
  const auto parse = [](const std::string& text) {
    CalibTraces calib;
    calib.parseCalibTraceJSON(std::vector<uint8_t>(text.begin(), text.end()), "dev8");
  };
  EXPECT_THROW(parse("{\"HEADER\": "), boost::property_tree::json_parser::json_parser_error);
  EXPECT_THROW(parse(R"({"TRACES": [{"CONDITION": {"FLAGS": "x"}}]})"), boost::property_tree::ptree_bad_data);
  EXPECT_EQ(thrownMessage([&] { parse(R"({"HEADER": {"VOLTAGEINPUT": "AUXIN3"}})"); }),
            "Invalid input type for voltage input.");
  EXPECT_EQ(thrownMessage([&] { parse(std::string(1000, '[')); }), "Calibration file is nested deeper than 64 levels.");
}

} // namespace
} // namespace testing
} // namespace vextro
