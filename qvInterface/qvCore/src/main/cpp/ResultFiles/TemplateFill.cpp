/*
 * Fills named placeholders in template text, including those for date and time.
 */
#include "ResultFiles/TemplateFill.hpp"

#include <boost/algorithm/string/replace.hpp>

#include <stdexcept>

namespace vextro {

void replacePlaceholder(std::string& text, const std::string& name, const std::string& value) {
  // Replaces all occurrences; text without the placeholder stays unchanged.
  boost::algorithm::replace_all(text, "${" + name + "}", value);
}

std::tm localCalendarTime(std::time_t time) {
  std::tm calendar{};
  // localtime_r fills the caller's structure, so threads share no static buffer.
  if (localtime_r(&time, &calendar) == nullptr) {
    throw std::runtime_error("could not convert calendar time to local time");
  }
  return calendar;
}

void fillDateAndTime(std::string& text, const std::tm& time) {
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 give "2024" and "01".
  fillPlaceholder(text, "year", "%d", time.tm_year + 1900);
  fillPlaceholder(text, "month", "%02d", time.tm_mon + 1);
  fillPlaceholder(text, "day", "%02d", time.tm_mday);
  fillPlaceholder(text, "hours", "%02d", time.tm_hour);
  fillPlaceholder(text, "minutes", "%02d", time.tm_min);
  fillPlaceholder(text, "seconds", "%02d", time.tm_sec);
}

} // namespace vextro
