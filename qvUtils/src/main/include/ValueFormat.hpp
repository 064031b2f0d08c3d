#pragma once
// Numbers shown to users: the decimal prefix for a value with its unit, and
// the fixed-width number text of the command log.

#include <string>

namespace vextro {

struct SiPrefix {
  /// "k", "&#956;", ...; for units with a power ("V&#178;/Hz", "m^2") a
  /// power-of-ten text such as "e-9" instead of a letter.
  std::string prefix;
  /// Multiply the value by this for display.
  double factor;
};

/// The prefix under which `value` is shown in `unit`, scaling it into
/// 1..1000 (values below 1 into just above 1 up to 1000). Zero, subnormal,
/// infinite and NaN values get "" and 1.
SiPrefix siPrefixFor(const std::string& unit, double value);

struct FormattedValue {
  std::string number;
  std::string prefix;
};

/// The value as text at least 14 characters wide with `precision` digits
/// after the point (always 12 for the unit "Hz"). With `scale` the value is
/// scaled by siPrefixFor and written in fixed form; without, very large and
/// very small magnitudes use a compact exponent form ("1.23456789e12").
FormattedValue formatValueWithUnit(bool scale, const std::string& unit, int precision, double value);

} // namespace vextro
