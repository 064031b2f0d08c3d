#include "ValueFormat.hpp"

#include <boost/algorithm/string/replace.hpp>
#include <boost/regex.hpp>

#include <cmath>
#include <cstdio>
#include <limits>

namespace vextro {

namespace {

// A prefix in front of a powered unit would read as part of the powered
// quantity, so such units get a power of ten instead.
const boost::regex& powerUnitPattern() {
  static const boost::regex pattern("(&#178;|&#179;|\\^)", boost::regex::perl);
  return pattern;
}

struct PrefixRow {
  int lowestDecade;
  const char* letter;
  const char* power;
  double factor;
};

// By truncated decade, highest first. There is no exa step: decades 15 to
// 20 all use peta.
constexpr PrefixRow prefixRows[] = {
    {24, "Y", "e24", 1e-24},  {21, "Z", "e21", 1e-21},        {15, "P", "e15", 1e-15},  {12, "T", "e12", 1e-12},
    {9, "G", "e9", 1e-9},     {6, "M", "e6", 1e-6},           {3, "k", "e3", 1e-3},     {0, "", "", 1.0},
    {-2, "m", "e-3", 1e3},    {-5, "&#956;", "e-6", 1e6},     {-8, "n", "e-9", 1e9},    {-11, "p", "e-12", 1e12},
    {-14, "f", "e-15", 1e15}, {-17, "a", "e-18", 1e18},       {-20, "z", "e-21", 1e21},
};
constexpr PrefixRow smallestRow = {std::numeric_limits<int>::min(), "y", "e-24", 1e24};

// Numbers are written into a buffer of this size, so longer texts are cut.
constexpr size_t numberBufferSize = 28;

std::string printNumber(const char* format, int precision, double value) {
  char buffer[numberBufferSize];
  std::snprintf(buffer, sizeof buffer, format, precision, value);
  return buffer;
}

std::string printExponent(const char* format, double value) {
  char buffer[numberBufferSize];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

} // namespace

SiPrefix siPrefixFor(const std::string& unit, double value) {
  const double magnitude = std::fabs(value);
  if (!std::isnormal(magnitude)) {
    return {"", 1.0};
  }
  const bool powerMode = boost::regex_search(unit, powerUnitPattern());
  const int decade = static_cast<int>(std::trunc(std::log10(magnitude)));
  // Below 1 the truncated decade is 0 down to 0.1, which belongs to milli.
  const int effectiveDecade = (decade == 0 && magnitude < 1.0) ? -1 : decade;
  const PrefixRow* row = &smallestRow;
  for (const auto& candidate : prefixRows) {
    if (effectiveDecade >= candidate.lowestDecade) {
      row = &candidate;
      break;
    }
  }
  return {powerMode ? row->power : row->letter, row->factor};
}

FormattedValue formatValueWithUnit(bool scale, const std::string& unit, int precision, double value) {
  if (unit == "Hz") {
    precision = 12;
  }
  if (std::isnan(value)) {
    return {std::string(14 - 3, ' ') + "NaN", ""};
  }
  if (scale) {
    const SiPrefix prefix = siPrefixFor(unit, value);
    return {printNumber("% 14.*f", precision, value * prefix.factor), prefix.prefix};
  }
  const double magnitude = std::fabs(value);
  std::string number;
  if (magnitude == 0.0 || (magnitude >= 1e-8 && magnitude < 1e11)) {
    number = printNumber("% 14.*f", precision, value);
  } else if (magnitude >= 1e11) {
    number = printExponent(magnitude < 1e100 ? "% 14.8e" : "% 14.7e", value);
    boost::replace_first(number, "e+", "e");
  } else if (magnitude >= 1e-9) {
    number = printExponent("% 14.8e", value);
    boost::replace_first(number, "e-0", "e-");
  } else {
    number = printExponent(magnitude >= 1e-99 ? "% 14.7e" : "% 14.6e", value);
  }
  return {number, ""};
}

} // namespace vextro
