#pragma once
// Filling the "${name}" placeholders of the SXM and ZView templates: plain
// replacement of every occurrence, one placeholder after the other, values
// formatted like C's printf (through boost::format).

#include <boost/format.hpp>

#include <ctime>
#include <string>

namespace vextro {

/// Replaces every "${name}" in `text` by `value`.
void replacePlaceholder(std::string& text, const std::string& name, const std::string& value);

/// Replaces every "${name}" in `text` by `value` formatted with `format`.
template <class V>
void fillPlaceholder(std::string& text, const std::string& name, const char* format, const V& value) {
  replacePlaceholder(text, name, (boost::format(format) % value).str());
}

/// The local calendar time of `time`; throws std::runtime_error "could not
/// convert calendar time to local time" when the system cannot give it.
std::tm localCalendarTime(std::time_t time);

/// Fills "${year}" ("%d"), "${month}", "${day}", "${hours}", "${minutes}"
/// and "${seconds}" ("%02d") in this order.
void fillDateAndTime(std::string& text, const std::tm& time);

} // namespace vextro
