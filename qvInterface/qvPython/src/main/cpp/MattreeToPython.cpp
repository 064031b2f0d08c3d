/*
 * Converts a value tree to Python by recursion: a node without children becomes its value, any
 * other a dict keyed by child name.
 */
#include "MattreeToPython.hpp"

#include "PythonValues.hpp"
#include "PythonVisitor.hpp"

#include <boost/python/dict.hpp>
#include <boost/python/list.hpp>

namespace vextro {

namespace {

boost::python::object valueToPython(const mattree<qvNode::Ptr_t>& tree) {
  // A leaf without a value gives an empty dict, not None.
  if (!tree.has_value()) {
    return boost::python::dict();
  }
  return PythonVisitor(*tree.get_value()).result();
}

} // namespace

boost::python::object mattreeToPython(mattree<qvNode::Ptr_t>& tree) {
  const auto fields = tree.children();
  if (fields.empty()) {
    return valueToPython(tree);
  }
  boost::python::dict d;
  for (const auto& field : fields) {
    const std::string& name = field.first;
    // A name with one entry maps directly to its sub-tree; several entries become a list in index
    // order.
    if (field.second == 1) {
      d[stringToPython(name)] = mattreeToPython(tree(name, 0));
      continue;
    }
    boost::python::list cells;
    for (size_t i = 0; i < field.second; ++i) {
      cells.append(mattreeToPython(tree(name, i)));
    }
    d[stringToPython(name)] = cells;
  }
  if (tree.value()) {
    d[""] = valueToPython(tree);
  }
  return d;
}

} // namespace vextro
