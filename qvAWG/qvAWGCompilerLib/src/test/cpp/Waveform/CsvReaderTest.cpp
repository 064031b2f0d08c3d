/*
 * Checks how readCsvWaveform turns text into samples, markers, channel masks and a layout number,
 * and how it refuses bad input. Tables of file contents drive the tests: each case is written to a
 * file, read, and compared with exact values or with the full text of the CsvException. Two tests
 * put single number fields into a table with a time column and into a plain column, so that both
 * ways of reading numbers are held to the same results.
 */
#include "Waveform/CsvException.hpp"
#include "Waveform/CsvReader.hpp"
#include "WaveformTestFiles.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace vextro;

namespace {

// File contents and what they must become. Samples are interleaved by channel, with one marker
// value per sample. Each mask is the OR of its channel's markers: markers 1, 2, 3, 0, 1, 2 over
// two channels give 1|3|1 = 3 and 2|0|2 = 2.
struct CsvReadCase {
  std::string content;
  DeviceType deviceType;
  uint16_t channels;
  std::vector<double> samples;
  std::vector<uint8_t> markers;
  std::vector<uint8_t> masks;
  int32_t layout;
};

struct CsvErrorCase {
  std::string content;
  DeviceType deviceType;
  std::string error; // "%1%" stands for the file's path
};

class CsvReaderTest : public vextro::test::WaveformFilesTest {};

} // namespace

TEST_F(CsvReaderTest, ReadsTheThreeLayouts) {
  // One step of a 16-bit sample; integer fields are device words and come out as multiples of it.
  const double w = 1 / 32767.0;
  // In a word the two low bits are markers: 5 is 4 with marker 1, and 65535 is -4 with marker 3.
  // Prefixes count as in C, so 010 is 8. Without a time header, columns are channels unless a line
  // has more values than there are lines; then each line is a channel, and 1 2 3 over 4 5 6 is
  // stored as 1, 4, 2, 5, 3, 6. With a time and one value column, a negative time opens the next
  // channel. With more columns each one is a channel, and a missing last value becomes 0.
  const std::vector<CsvReadCase> cases = {
      {"1,2\n3,4\n5,6\n", DEVICE_TYPE_TALUMBO, 2, {0, 0, 0, 4 * w, 4 * w, 4 * w}, {1, 2, 3, 0, 1, 2}, {3, 2}, 0},
      {"0.5;-0.5\n0.25;0\n", DEVICE_TYPE_TALUMBO, 2, {0.5, -0.5, 0.25, 0}, {0, 0, 0, 0}, {0, 0}, 0},
      {"0.1 0.2 0.3 0.4\n", DEVICE_TYPE_TALUMBO, 1, {0.1, 0.2, 0.3, 0.4}, {0, 0, 0, 0}, {0}, 0},
      {"% first point\n\n0.5 % first point\n% another\n", DEVICE_TYPE_TALUMBO, 1, {0.5}, {0}, {0}, 0},
      {"0.5,,0.25\n", DEVICE_TYPE_TALUMBO, 1, {0.5, 0.25}, {0, 0}, {0}, 0},
      {"65535\n", DEVICE_TYPE_TALUMBO, 1, {-4 * w}, {3}, {3}, 0},
      {"262143\n", DEVICE_TYPE_VOSKET, 1, {-w}, {3}, {3}, 0},
      {"0x7FFC\n", DEVICE_TYPE_TALUMBO, 1, {32764 * w}, {0}, {0}, 0},
      {"010\n", DEVICE_TYPE_TALUMBO, 1, {8 * w}, {0}, {0}, 0},
      {"1.5V\n", DEVICE_TYPE_TALUMBO, 1, {1.5}, {0}, {0}, 0},
      // Rows are channels: two lines of three values.
      {"1 2 3\n4 5 6\n", DEVICE_TYPE_TALUMBO, 2, {0, 4 * w, 0, 4 * w, 0, 4 * w}, {1, 0, 2, 1, 3, 2}, {3, 3}, 0},
      {"% Time (s),Value\n-1e-9,0.1\n1e-9,0.2\n-1e-9,0.3\n1e-9,0.4\n", DEVICE_TYPE_TALUMBO, 2,
       {0.1, 0.3, 0.2, 0.4}, {0, 0, 0, 0}, {0, 0}, 1},
      // The first line opens a channel whatever its time.
      {"% Time (s),Value\n0,0.1\n1e-9,0.2\n", DEVICE_TYPE_TALUMBO, 1, {0.1, 0.2}, {0, 0}, {0}, 1},
      {"% Time (s);A;B\n0;0.1;0.2\n1e-9;0.3;0.4\n", DEVICE_TYPE_TALUMBO, 2, {0.1, 0.2, 0.3, 0.4}, {0, 0, 0, 0},
       {0, 0}, 2},
      {"% Time (s);A;B\n0;0.1;0.2\n1e-9;0.3\n", DEVICE_TYPE_TALUMBO, 2, {0.1, 0.2, 0.3, 0}, {0, 0, 0, 0}, {0, 0}, 2},
      {"1,2\r\n3,4\r\n5,6\r\n", DEVICE_TYPE_TALUMBO, 2, {0, 0, 0, 4 * w, 4 * w, 4 * w}, {1, 2, 3, 0, 1, 2}, {3, 2},
       0},
      {"% Time (s),Value\r\n-1e-9,0.1\r\n1e-9,0.2\r\n", DEVICE_TYPE_TALUMBO, 1, {0.1, 0.2}, {0, 0}, {0}, 1},
      {"", DEVICE_TYPE_TALUMBO, 0, {}, {}, {}, 0},
      // No line end after the last number: its conversion stops at the file's end.
      {"0x7FFC\n010", DEVICE_TYPE_TALUMBO, 1, {32764 * w, 8 * w}, {0, 0}, {0}, 0},
      {"0.5\n1.5V", DEVICE_TYPE_TALUMBO, 1, {0.5, 1.5}, {0, 0}, {0}, 0},
  };
  for (const CsvReadCase& c : cases) {
    auto waveform = fileWaveform(writeFile("wave.csv", c.content));
    readCsvWaveform(waveform, c.deviceType);
    SCOPED_TRACE(c.content);
    EXPECT_EQ(waveform->channels, c.channels);
    // Compared without tolerance, so the reader's scaling must give the same double as the
    // multiples of w above.
    EXPECT_EQ(waveform->samples, c.samples);
    EXPECT_EQ(waveform->markers, c.markers);
    EXPECT_EQ(waveform->markerMasks, c.masks);
    EXPECT_EQ(waveform->file->layout, c.layout);
  }
}

TEST_F(CsvReaderTest, RefusesMalformedFilesNamingFileAndLine) {
  const std::string inconsistent = "CSV file '%1%' has an inconsistent number of channels";
  // Several cases sit on a limit: 65535 passes and 65536 fails for 16-bit words, 262143 passes and
  // 262144 fails for 18-bit ones. Negative integers are refused too, since a word has no sign in
  // the text, while negative decimals are ordinary samples.
  const std::vector<CsvErrorCase> cases = {
      {"0.5,0.25\n0.1,0.2,0.3\n", DEVICE_TYPE_TALUMBO, inconsistent},
      {"1 2 3\n4 5\n", DEVICE_TYPE_TALUMBO, inconsistent},
      {"0.5\nabc\n", DEVICE_TYPE_TALUMBO,
       "wrong value in CSV file '%1%' (line 2), only numerical values are allowed"},
      {"1e999\n", DEVICE_TYPE_TALUMBO, "value in CSV file '%1%' (line 1) out of range"},
      {"65535\n65536\n", DEVICE_TYPE_TALUMBO, "value in CSV file '%1%' (line 2) out of range"},
      {"262143\n262144\n", DEVICE_TYPE_VOSKET, "value in CSV file '%1%' (line 2) out of range"},
      {"-1\n", DEVICE_TYPE_TALUMBO, "value in CSV file '%1%' (line 1) out of range"},
      {"99999999999999999999\n", DEVICE_TYPE_VOSKET, "value in CSV file '%1%' (line 1) out of range"},
      {"% note\n% Time (s),Value\nx,0.1\n", DEVICE_TYPE_TALUMBO,
       "wrong value in CSV file '%1%' (line 3), only numerical values are allowed"},
      {"% Time (s),Value\n-1e-9,0.1\n1e-9,x\n", DEVICE_TYPE_TALUMBO,
       "wrong value in CSV file '%1%' (line 2), only numerical values are allowed"},
      // A blank value field, at the line's end or before white space.
      {"% Time (s);A\n-1e-9;0.1\n1e-9;\n", DEVICE_TYPE_TALUMBO,
       "wrong value in CSV file '%1%' (line 2), only numerical values are allowed"},
      {"% Time (s);A\n-1e-9;0.1\n1e-9; \t\n", DEVICE_TYPE_TALUMBO,
       "wrong value in CSV file '%1%' (line 2), only numerical values are allowed"},
      // Channel blocks of unequal length would place values outside the store.
      {"% Time (s),Value\n-1e-9,0.1\n1e-9,0.2\n-1e-9,0.3\n", DEVICE_TYPE_TALUMBO, inconsistent},
      {"% Time (s),Value\n-1e-9,0.1\n-1e-9,0.2\n1e-9,0.3\n-1e-9,0.4\n", DEVICE_TYPE_TALUMBO, inconsistent},
      // More values than channels: the header names two, or only two lines follow.
      {"% Time (s);A;B\n0;0.1;0.2;0.5\n", DEVICE_TYPE_TALUMBO, inconsistent},
      {"% Time (s);A;B;C\n0;0.1;0.2;0.3\n1;0.1;0.2;0.3\n", DEVICE_TYPE_TALUMBO, inconsistent},
  };
  for (const CsvErrorCase& c : cases) {
    const std::string path = writeFile("bad.csv", c.content);
    std::string expected = c.error;
    // Each expected text holds the placeholder once; the path is known only after the file has
    // been written.
    expected.replace(expected.find("%1%"), 3, path);
    try {
      readCsvWaveform(fileWaveform(path), c.deviceType);
      ADD_FAILURE() << c.content << " accepted";
    } catch (const CsvException& e) {
      EXPECT_EQ(e.what(), expected) << c.content;
    }
  }
}

TEST_F(CsvReaderTest, FloatingPointFieldsReadAsTheStandardLibraryReadsThem) {
  struct NumberCase {
    std::string field;
    double value;
    std::string error;
  };
  const std::string outOfRange = "value in CSV file '%1%' (line 1) out of range";
  // An empty error means that the field must be read. 2.2250738585072014e-308 is the smallest
  // normal double and still passes; 1e-310 could be held only with reduced precision and counts as
  // out of range.
  const std::vector<NumberCase> cases = {
      {"0.899999", 0.899999, ""},
      {"-0.5e-3", -0.5e-3, ""},
      {"+0.5", 0.5, ""},
      {"0x1p-1", 0.5, ""},
      {"1.5V", 1.5, ""},
      {"inf", std::numeric_limits<double>::infinity(), ""},
      {"2.2250738585072014e-308", 2.2250738585072014e-308, ""},
      // Below the normal range, as beyond the largest double.
      {"1e-310", 0, outOfRange},
      {"1e-400", 0, outOfRange},
      {"1e309", 0, outOfRange},
  };
  for (const NumberCase& c : cases) {
    // The field is the first of two channels on two lines, so it lands in samples[0] of four. A
    // second line is needed, because more channels than lines would be refused as inconsistent.
    const std::string path = writeFile("number.csv", "% Time (s);A;B\n0;" + c.field + ";0\n1;0;0\n");
    auto waveform = fileWaveform(path);
    try {
      readCsvWaveform(waveform, DEVICE_TYPE_TALUMBO);
      ASSERT_EQ(waveform->samples.size(), 4u) << c.field;
      EXPECT_EQ(waveform->samples[0], c.value) << c.field;
      // Reached only when nothing was thrown, so this fails for a case that expects an error.
      EXPECT_EQ(c.error, "") << c.field;
    } catch (const CsvException& e) {
      // The placeholder is replaced only if there is an error text: find() on an empty one gives
      // npos, and replace() would then throw std::out_of_range.
      std::string expected = c.error.empty() ? "no error" : c.error;
      if (!c.error.empty()) {
        expected.replace(expected.find("%1%"), 3, path);
      }
      EXPECT_EQ(e.what(), expected) << c.field;
    }
  }
}

TEST_F(CsvReaderTest, OneChannelLinesReadAsTheirFieldsWouldBe) {
  // Each field opens the file and comes again between plain decimals, so that
  // whole lines read as one number give way to fields from the first line or
  // from the middle of the file.
  const std::string wrongValue = "wrong value in CSV file '%1%' (line 1), only numerical values are allowed";
  const std::string outOfRange = "value in CSV file '%1%' (line 1) out of range";
  const std::string inconsistent = "CSV file '%1%' has an inconsistent number of channels";
  // A unit or a comment after the number is ignored, and 1e5 is a sample of 100000, neither a
  // device word nor clipped. "0.5 0.25" puts two values on a line where the next line has one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0.899999", ""},   {"-0.5e-3", ""},      {"+0.5", ""}, {"0x1p-1", ""},
      {"1.5V", ""},       {"inf", ""},          {"1e5", ""},  {"2.2250738585072014e-308", ""},
      {"1.5 % note", ""}, {"1e-310", outOfRange}, {"1e309", outOfRange}, {"abc", wrongValue},
      {"0.5 0.25", inconsistent},
  };
  for (const auto& [field, error] : cases) {
    const std::string path = writeFile("column.csv", field + "\n0.25\n" + field + "\n0.75\n");
    auto waveform = fileWaveform(path);
    try {
      readCsvWaveform(waveform, DEVICE_TYPE_TALUMBO);
      // strtod stops at the first character that does not belong to the number, so "1.5V" and "1.5
      // % note" both give 1.5.
      const double value = std::strtod(field.c_str(), nullptr);
      EXPECT_EQ(waveform->samples, (std::vector<double>{value, 0.25, value, 0.75})) << field;
      EXPECT_EQ(waveform->markers, (std::vector<uint8_t>{0, 0, 0, 0})) << field;
      EXPECT_EQ(waveform->channels, 1) << field;
      EXPECT_EQ(error, "") << field;
    } catch (const CsvException& e) {
      std::string expected = error.empty() ? "no error" : error;
      if (!error.empty()) {
        expected.replace(expected.find("%1%"), 3, path);
      }
      EXPECT_EQ(e.what(), expected) << field;
    }
  }
}

TEST_F(CsvReaderTest, AFileThatCannotBeOpenedIsAnError) {
  // A directory exists but holds no text to read; it is refused with the same message as a missing
  // file.
  for (const std::string& path : {(m_dir / "missing.csv").string(), m_dir.string()}) {
    try {
      readCsvWaveform(fileWaveform(path), DEVICE_TYPE_TALUMBO);
      ADD_FAILURE() << path << " accepted";
    } catch (const CsvException& e) {
      EXPECT_EQ(e.what(), "no such file or directory: '" + path + "'");
    }
  }
  // A waveform with no file attached must give the same kind of exception, not a null access.
  auto noFile = std::make_shared<Waveform>();
  noFile->name = "w1";
  EXPECT_THROW(readCsvWaveform(noFile, DEVICE_TYPE_TALUMBO), CsvException);
  // An empty message is replaced by a general text, so what() is not blank.
  EXPECT_STREQ(CsvException("").what(), "CSV Exception");
}
