/*
 * Turns an exception into report text about its innermost cause. formatExceptionReport copies the
 * exception into an exception_ptr, rootCause follows the nested pointers, and the last one is
 * rethrown so that the catch order picks the wording. QVException must be caught before
 * std::exception, its base, or the source and trace would be lost.
 */
#include "ExceptionReport.hpp"

#include <boost/exception/errinfo_nested_exception.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/exception_ptr.hpp>
#include <boost/regex.hpp>

namespace vextro {

namespace {

// Each pass rethrows the pointer to reach its error info; a missing or null nested pointer, or an
// exception without boost::exception, ends the walk.
boost::exception_ptr rootCause(boost::exception_ptr current) {
  for (;;) {
    try {
      boost::rethrow_exception(current);
    } catch (const boost::exception& e) {
      const auto* nested = boost::get_error_info<boost::errinfo_nested_exception>(e);
      if (nested && *nested) {
        current = *nested;
        continue;
      }
    } catch (...) {
    }
    return current;
  }
}

// Source paths are shown from below the last "main" directory, whatever the
// build machine's separator was.
std::string shortSourcePath(const char* file) {
  static const boost::regex upToMain("^.*[\\\\/]main[\\\\/]");
  return boost::regex_replace(std::string(file), upToMain, "");
}

void appendQVException(std::string& text, const QVException& e) {
  text += e.what();
  const char* const* file = boost::get_error_info<boost::throw_file>(e);
  const int* line = boost::get_error_info<boost::throw_line>(e);
  if (file && *file && line && *line != -1) {
    text += "\nSource: " + shortSourcePath(*file) + "(" + std::to_string(*line) + ")";
  }
  if (const std::string* trace = boost::get_error_info<tag_stack_trace_info>(e)) {
    text += "\n" + *trace;
  }
}

} // namespace

std::string formatExceptionReport(const QVException& e) {
  const boost::exception_ptr root = rootCause(boost::copy_exception(e));
  std::string text = "Exception: ";
  try {
    boost::rethrow_exception(root);
  } catch (const QVException& q) {
    appendQVException(text, q);
  } catch (const std::exception& s) {
    text += s.what();
  } catch (...) {
    text += "<unknown exception type>";
  }
  return text;
}

} // namespace vextro
