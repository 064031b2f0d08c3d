#pragma once
// The items of a set of a list of (path, value) pairs, read the same way by
// the server object and the module objects. Every function needs the
// interpreter lock.

#include <boost/python/object.hpp>

#include <string>

namespace vextro {

/// The number of items. TypeError "set takes a list of (path, value)
/// pairs, not an object of type '<type>'." unless `items` is a sequence (a
/// dict is none).
Py_ssize_t pairCount(const boost::python::object& items);

/// Item `index` of `items`, a pair. TypeError "set takes a list of (path,
/// value) pairs; item <index> is an object of type '<type>'." for an item
/// that is not a sequence (a dict, None, a number); QVException "Path and
/// value must form a pair in the list." for one whose length is not 2.
boost::python::object pairAt(const boost::python::object& items, Py_ssize_t index);

/// The path of item `index`: a str, or a sequence of str joined. TypeError
/// "set takes a list of (path, value) pairs, each path <paths>; the path of
/// item <index> is an object of type '<type>'." for anything else.
std::string joinedPairPath(const boost::python::object& path, Py_ssize_t index, const char* paths);

} // namespace vextro
