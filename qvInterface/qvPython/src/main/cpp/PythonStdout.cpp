/*
 * Writes a text to Python's sys.stdout in slices of at most 1000 characters, flushing after each,
 * and ends with a newline. Slicing the decoded string rather than its bytes keeps multi-byte
 * characters whole.
 */
#include <boost/python.hpp>

#include "PythonStdout.hpp"

#include "PythonValues.hpp"

#include <algorithm>

namespace bp = boost::python;

namespace vextro {

void printToPythonStdout(const std::string& text) {
  constexpr Py_ssize_t piece = 1000;
  const bp::object out = bp::import("sys").attr("stdout");
  const bp::object characters = stringToPython(text);
  const Py_ssize_t length = bp::len(characters);
  // 2500 characters go out as 0 to 1000, 1000 to 2000 and 2000 to 2500; an empty text skips the
  // loop.
  for (Py_ssize_t start = 0; start < length; start += piece) {
    out.attr("write")(bp::object(characters.slice(start, std::min(start + piece, length))));
    out.attr("flush")();
  }
  out.attr("write")("\n");
  out.attr("flush")();
}

} // namespace vextro
