/*
 * Checks the conversion between samples in -1 to 1 and the device's integer words, in both
 * directions. Going out, a sample is clipped, scaled, rounded with halves away from zero and
 * shifted left to make room for marker bits. Tables hold the limits, infinities and NaN, and a
 * sweep compares the results with std::lround.
 */
#include "Waveform/DeviceSample.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace vextro;

TEST(DeviceSample, WordsOfTheThreeForms) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct SampleCase {
    double sample;
    unsigned markers;
    uint16_t word14, word15, word16;
  };
  const std::vector<SampleCase> cases = {
      {1.0, 0, 0x7ffc, 0x7ffe, 0x7fff},
      {-1.0, 0, 0x8004, 0x8002, 0x8001},
      {1.0000001, 3, 0x7fff, 0x7fff, 0x7fff},
      {-1.5, 3, 0x8007, 0x8003, 0x8001},
      {inf, 2, 0x7ffe, 0x7ffe, 0x7fff},
      {-inf, 1, 0x8005, 0x8003, 0x8001},
      {0.5, 0, 4096 * 4, 8192 * 2, 0x4000},
      {-0.5, 0, 0xc000, 0xc000, 0xc000},
      {0.0, 2, 2, 0, 0},
      // 0.5 / 32767 is exactly half a step of the 16-bit form: away from zero.
      {0.5 / 32767, 0, 0, 0, 1},
      {-0.5 / 32767, 0, 0, 0, 0xffff},
      {nan, 3, 3, 1, 0},
      {-nan, 1, 1, 1, 0},
      // Marker bits beyond the field are dropped.
      {0.0, 0xff, 3, 1, 0},
  };
  for (const SampleCase& c : cases) {
    EXPECT_EQ(toDeviceSample14(c.markers, c.sample), c.word14) << c.sample;
    EXPECT_EQ(toDeviceSample15(c.markers, c.sample), c.word15) << c.sample;
    EXPECT_EQ(toDeviceSample16(c.sample), c.word16) << c.sample;
  }
}

// The 16-bit form takes no markers. The 15-bit form keeps only bit 0, so marker 2 with 0.5 leaves
// 0x4000.
TEST(DeviceSample, MarkersAndHalvesOfEachForm) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct FormCase {
    int form;
    unsigned markers;
    double sample;
    uint16_t word;
  };
  const std::vector<FormCase> cases = {
      {14, 0, 1.0, 0x7ffc},  {14, 3, 1.0, 0x7fff}, {14, 0, -1.0, 0x8004}, {14, 3, 2.5, 0x7fff},
      {14, 0, -7.0, 0x8004}, {14, 0, 0.5, 0x4000}, {14, 3, -0.5, 0xc003}, {14, 1, nan, 0x0001},
      {15, 1, 1.0, 0x7fff},  {15, 1, 0.5, 0x4001}, {15, 2, 0.5, 0x4000},  {16, 0, 1.0, 32767},
      {16, 0, -1.0, 0x8001}, {16, 0, 0.5, 16384},  {16, 0, 1.5, 32767},   {16, 0, nan, 0},
  };
  for (const FormCase& c : cases) {
    const uint16_t word = c.form == 14   ? toDeviceSample14(c.markers, c.sample)
                          : c.form == 15 ? toDeviceSample15(c.markers, c.sample)
                                         : toDeviceSample16(c.sample);
    EXPECT_EQ(word, c.word) << c.form << " " << c.markers << " " << c.sample;
  }
}

TEST(DeviceSample, JustBelowHalfAStepRoundsDown) {
  // The largest sample whose scaled value lies below one half.
  double x = 0.49999999999999994 / 32767;
  // The division rounds, so the product may come back as 0.5; step down one double at a time until
  // it is truly below.
  while (x * 32767 >= 0.5) {
    x = std::nextafter(x, 0.0);
  }
  // Adding 0.5 and cutting off the fraction would fail here, because 0.49999999999999994 + 0.5
  // rounds to 1.0 in double.
  EXPECT_EQ(toDeviceSample16(x), 0);
  EXPECT_EQ(toDeviceSample16(-x), 0);
}

TEST(DeviceSample, AgreesWithRoundingHalfAwayFromZero) {
  for (int i = -20000; i <= 20000; ++i) {
    const double x = i / 20000.0 + 1e-7 * std::sin(i);
    const double clipped = std::fmax(-1.0, std::fmin(1.0, x));
    // The cast wraps negative results to two's complement: -32767 becomes 0x8001.
    ASSERT_EQ(toDeviceSample16(x), static_cast<uint16_t>(std::lround(clipped * 32767))) << x;
    ASSERT_EQ(toDeviceSample14(0, x), static_cast<uint16_t>(std::lround(clipped * 8191) * 4)) << x;
  }
}

TEST(DeviceSample, WordsBackToSamplesAndMarkers) {
  struct WordCase {
    uint32_t word;
    double sample14, sample18;
    unsigned markers;
  };
  // The 14-bit reading takes bits 2 to 15 in place, the 18-bit one takes bits 2 to 17 shifted
  // down. 0xfffe is thus 0xfffc = -4 in the first and 0x3fff = 16383 in the second, with marker 2
  // in both.
  const std::vector<WordCase> cases = {
      {0x7fff, 32764 / 32767.0, 8191 / 32767.0, 3},
      {0x4000, 16384 / 32767.0, 4096 / 32767.0, 0},
      {0xfffe, -4 / 32767.0, 16383 / 32767.0, 2},
      {0x1fffc, -4 / 32767.0, 1.0, 0},
      {0x20000, 0.0, -32768 / 32767.0, 0},
      {0x3fffc, -4 / 32767.0, -1 / 32767.0, 0},
      // Bits above bit 17 are ignored.
      {0xfff1fffd, -4 / 32767.0, 1.0, 1},
  };
  for (const WordCase& c : cases) {
    EXPECT_EQ(fromDeviceSample14(c.word), c.sample14) << std::hex << c.word;
    EXPECT_EQ(fromDeviceSample18(c.word), c.sample18) << std::hex << c.word;
    EXPECT_EQ(markerBits14(c.word), c.markers) << std::hex << c.word;
  }
  // The way back divides by 32767 although full scale is only 32764 in this form, so -1.0 does not
  // return exactly.
  EXPECT_EQ(fromDeviceSample14(toDeviceSample14(0, -1.0)), -32764 / 32767.0);
}
