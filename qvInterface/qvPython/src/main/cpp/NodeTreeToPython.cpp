/*
 * Turns trees and lists of nodes into Python containers, in one of two layouts. Flat output maps
 * each full path to its converted node; nested output files the nodes into a mattree by path and
 * leaves the conversion to mattreeToPython.
 */
#include "NodeTreeToPython.hpp"

#include "MattreeToPython.hpp"
#include "PythonValues.hpp"
#include "PythonVisitor.hpp"

#include <boost/python/dict.hpp>
#include <boost/python/import.hpp>
#include <boost/python/list.hpp>
#include <boost/python/tuple.hpp>

#include <string>

namespace vextro {

namespace {

/// Files each (path, node) into a path tree of names only and converts it.
template <class Entries, class Path, class Node>
boost::python::object nestedToPython(const Entries& entries, Path path, Node node) {
  mattree<qvNode::Ptr_t> top;
  for (const auto& entry : entries) {
    // Entries with the same path descend to the same place, so the later one sets the value last.
    top.descend(parseMattreePath(path(entry), false, false)).set_value(node(entry));
  }
  return mattreeToPython(top);
}

} // namespace

boost::python::object coreNodeTreeToPython(const CoreNodeTree& tree, bool flat) {
  if (!flat) {
    return nestedToPython(
        tree, [](const CoreNodeTree::value_type& entry) -> const std::string& { return entry.first; },
        [](const CoreNodeTree::value_type& entry) { return entry.second; });
  }
  boost::python::dict d;
  for (const auto& entry : tree) {
    d[stringToPython(entry.first)] = nodeToPython(entry.second);
  }
  return d;
}

boost::python::object nodeVectorToPython(const std::vector<qvNode::Ptr_t>& nodes, bool flat) {
  // A null node has no origin and is filed under the empty path.
  const auto path = [](const qvNode::Ptr_t& node) { return node ? node->origin() : std::string(); };
  if (!flat) {
    return nestedToPython(nodes, path, [](const qvNode::Ptr_t& node) { return node; });
  }
  boost::python::list items;
  for (const auto& node : nodes) {
    items.append(boost::python::make_tuple(stringToPython(path(node)), nodeToPython(node)));
  }
  // Building from a list of pairs keeps the vector's order. For a repeated path, OrderedDict keeps
  // the first position but the last value.
  return boost::python::import("collections").attr("OrderedDict")(items);
}

} // namespace vextro
