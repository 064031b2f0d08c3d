#pragma once
// A path tree of nodes as nested Python dictionaries.

#include <boost/python/object.hpp>

#include "CoreNode/qvNode.hpp"
#include "Mattree.hpp"

namespace vextro {

/// The Python object of `tree` and everything below it: a node without
/// fields gives the conversion of its value (PythonVisitor), or an empty
/// dict when it holds no value or a node without chunks; a node with fields
/// gives a dict of the fields in natural order, each holding its one cell
/// converted alike (a list of the converted cells when it has several). A
/// node that has fields and a value keeps the value's conversion under the
/// key "" (never a field name), so a node whose path is the prefix of
/// another node's path is not lost.
///
/// Throws QVException "Field does not exist. Access to a non-existent branch
/// of the tree." for a nonexistent node; Python errors propagate.
boost::python::object mattreeToPython(mattree<qvNode::Ptr_t>& tree);

} // namespace vextro
