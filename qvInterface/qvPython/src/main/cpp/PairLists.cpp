/*
 * Checks and takes apart the list of (path, value) pairs given to set. pairCount validates the
 * container, pairAt fetches and checks one item, and joinedPairPath turns its path into a string;
 * type errors name the offending item where there is one.
 */
#include "PairLists.hpp"

#include <boost/python/errors.hpp>
#include <boost/python/extract.hpp>
#include <boost/python/str.hpp>

#include "NodeValueConversions.hpp"
#include "QVException.hpp"

namespace vextro {

namespace bp = boost::python;

namespace {

const char* typeName(const bp::object& object) {
  return Py_TYPE(object.ptr())->tp_name;
}

} // namespace

Py_ssize_t pairCount(const bp::object& items) {
  // A dict is not a sequence and is refused here.
  if (!PySequence_Check(items.ptr())) {
    raisePythonError(PyExc_TypeError,
                     std::string("set takes a list of (path, value) pairs, not an object of type '") +
                         typeName(items) + "'.");
  }
  const Py_ssize_t count = PySequence_Length(items.ptr());
  if (count < 0) {
    bp::throw_error_already_set();
  }
  return count;
}

bp::object pairAt(const bp::object& items, Py_ssize_t index) {
  bp::object pair = items[index];
  if (!PySequence_Check(pair.ptr())) {
    raisePythonError(PyExc_TypeError, "set takes a list of (path, value) pairs; item " +
                                          std::to_string(index) + " is an object of type '" + typeName(pair) +
                                          "'.");
  }
  if (bp::len(pair) != 2) {
    QV_THROW(QVException("Path and value must form a pair in the list."));
  }
  return pair;
}

std::string joinedPairPath(const bp::object& path, Py_ssize_t index, const char* paths) {
  if (!PyUnicode_Check(path.ptr())) {
    try {
      // A path that is not a str is treated as an iterable of strings and joined without a
      // separator: ['/a', '/b'] gives '/a/b'.
      return bp::extract<std::string>(bp::str("").join(path));
    } catch (const bp::error_already_set&) {
      // Only a TypeError means an unsuitable path; an exception of another kind raised during
      // iteration is passed on.
      if (!PyErr_ExceptionMatches(PyExc_TypeError)) {
        throw;
      }
      PyErr_Clear();
      raisePythonError(PyExc_TypeError, std::string("set takes a list of (path, value) pairs, each path ") +
                                            paths + "; the path of item " + std::to_string(index) +
                                            " is an object of type '" + typeName(path) + "'.");
    }
  }
  return bp::extract<std::string>(path);
}

} // namespace vextro
