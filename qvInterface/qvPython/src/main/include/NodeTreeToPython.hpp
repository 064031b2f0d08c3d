#pragma once
// Many nodes as one Python dictionary: flat, keyed by whole node paths, or
// nested, one dictionary level per path segment ("/dev8/demods/0/sample" is
// d["dev8"]["demods"]["0"]["sample"]). Each node is converted by
// PythonVisitor; in the nested form a node without chunks is an empty dict,
// and a node whose path is the prefix of another's sits under the key ""
// of its level (mattreeToPython). Keys are str made from the path bytes.
//
// Called with the interpreter lock held; Python errors propagate as
// boost::python::error_already_set.

#include <boost/python/object.hpp>

#include "CoreNode/CoreNodeTree.hpp"
#include "CoreNode/qvNode.hpp"

#include <vector>

namespace vextro {

/// A dict of the tree's entries (flat), or the nested dicts of their paths.
boost::python::object coreNodeTreeToPython(const CoreNodeTree& tree, bool flat);

/// The nodes keyed by their own paths (qvNode::origin): flat, a
/// collections.OrderedDict in list order (a repeated path keeps its first
/// place and takes the later node); nested as coreNodeTreeToPython, a later
/// node of the same path replacing the earlier.
boost::python::object nodeVectorToPython(const std::vector<qvNode::Ptr_t>& nodes, bool flat);

} // namespace vextro
