/*
 * Checks how a value gets its SI prefix and how its number is laid out as text. The prefix test
 * covers the choice of scale alone; the later ones call formatValueWithUnit, whose first argument
 * turns scaling on, and compare its number text with literals or with what printf gives for the
 * same format.
 */
#include "ValueFormat.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

using namespace vextro;

namespace {
struct PrefixCase {
  std::string unit;
  double value;
  std::string prefix;
  double factor;
};

// The star in the format takes the precision as an argument. The longest text made here has 43
// characters, which fits the buffer.
std::string printf14(const char* format, int precision, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, precision, value);
  return buffer;
}
} // namespace

TEST(ValueFormat, PrefixByTruncatedDecade) {
  const double inf = std::numeric_limits<double>::infinity();
  // Below 1 an exact power of a thousand takes the next smaller step: 0.001 gets factor 1e6, but
  // 0.002 gets 1e3. Above 1 the step starts on the power itself, so 1000 is "k" and 999.99 has no
  // prefix. Squared and cubed units get a power of ten, as a prefix letter would be squared or
  // cubed with the unit. Zero, NaN, infinities and the subnormal 1e-310 stay unscaled.
  const PrefixCase cases[] = {
      {"F", 4.7e-9, "n", 1e9},
      {"&#8486;", 0.001, "&#956;", 1e6},
      {"&#8486;", 0.002, "m", 1e3},
      {"&#8486;", 0.5, "m", 1e3},
      {"&#8486;", 1000, "k", 1e-3},
      {"&#8486;", 999.99, "", 1},
      {"&#8486;", 1, "", 1},
      {"V", -0.05, "m", 1e3},
      {"V&#178;/Hz", 4.7e-9, "e-9", 1e9},
      {"m^2", 2e6, "e6", 1e-6},
      {"m&#179;", 0.5, "e-3", 1e3},
      {"Hz", 5e19, "P", 1e-15},
      {"Hz", 1e15, "P", 1e-15},
      {"Hz", 1e21, "Z", 1e-21},
      {"Hz", 1e30, "Y", 1e-24},
      {"Hz", 1e-20, "z", 1e21},
      {"Hz", 1e-21, "y", 1e24},
      {"Hz", 1e-300, "y", 1e24},
      {"A", 0, "", 1},
      {"A", std::nan(""), "", 1},
      {"A", inf, "", 1},
      {"A", -inf, "", 1},
      {"A", 1e-310, "", 1},
  };
  for (const auto& c : cases) {
    const SiPrefix result = siPrefixFor(c.unit, c.value);
    EXPECT_EQ(result.prefix, c.prefix) << c.unit << " " << c.value;
    EXPECT_EQ(result.factor, c.factor) << c.unit << " " << c.value;
  }
}

TEST(ValueFormat, UnscaledNumbersWithoutPrefix) {
  // Texts are padded to 14 characters. In exponent form the digits give way to a longer exponent,
  // so 1e200 keeps seven decimals and 1e-200 six.
  const std::pair<double, std::string> cases[] = {
      {1.5, "   1.500000000"},
      {-0.002, "  -0.002000000"},
      {0.0, "   0.000000000"},
      {1e-9, " 1.00000000e-9"},
      {-5e-9, "-5.00000000e-9"},
      {1.23456789e12, " 1.23456789e12"},
      {-1.23456789e12, "-1.23456789e12"},
      {5e-12, " 5.0000000e-12"},
      {1e200, " 1.0000000e200"},
      {1e-200, " 1.000000e-200"},
      {12345.678901234, " 12345.678901234"},
      {std::nan(""), "           NaN"},
      {std::numeric_limits<double>::infinity(), "           inf"},
      {-std::numeric_limits<double>::infinity(), "          -inf"},
  };
  for (const auto& c : cases) {
    const FormattedValue result = formatValueWithUnit(false, "V", 9, c.first);
    EXPECT_EQ(result.number, c.second) << c.first;
    EXPECT_EQ(result.prefix, "");
  }
}

TEST(ValueFormat, FixedFormMatchesPrintf) {
  for (double value : {1e-8, 0.25, -3.0, 99999999999.0, -123.456}) {
    for (int precision : {0, 3, 9}) {
      EXPECT_EQ(formatValueWithUnit(false, "V", precision, value).number, printf14("% 14.*f", precision, value))
          << value << " " << precision;
    }
  }
  // For Hz the requested precision of 3 is passed over and twelve decimals are written.
  EXPECT_EQ(formatValueWithUnit(false, "Hz", 3, 2.5).number, " 2.500000000000");
}

TEST(ValueFormat, ScaledNumbersCarryThePrefix) {
  const FormattedValue capacitance = formatValueWithUnit(true, "F", 3, 4.7e-9);
  // The expected number repeats the multiplication by 1e9 so that both sides round the same
  // double.
  EXPECT_EQ(capacitance.number, printf14("% 14.*f", 3, 4.7e-9 * 1e9));
  EXPECT_EQ(capacitance.prefix, "n");
  const FormattedValue frequency = formatValueWithUnit(true, "Hz", 0, 1.5e6);
  EXPECT_EQ(frequency.number, " 1.500000000000");
  EXPECT_EQ(frequency.prefix, "M");
  EXPECT_EQ(formatValueWithUnit(true, "V", 2, std::nan("")).number, "           NaN");
}

TEST(ValueFormat, NumberTextIsCutAfter27Characters) {
  // Precision 40 would give 43 characters; the cut leaves the sign blank, "1." and 24 zeros.
  EXPECT_EQ(formatValueWithUnit(false, "V", 40, 1.0).number, printf14("% 14.*f", 40, 1.0).substr(0, 27));
}
