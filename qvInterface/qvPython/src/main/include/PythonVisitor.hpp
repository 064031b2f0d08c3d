#pragma once
// PythonVisitor turns one node into one Python object: a node without
// chunks (or qvNodeNone) into an empty list, a multi-chunk node into a list
// with one entry per chunk (oldest first), any other node into the entry of
// its last chunk. What a chunk becomes depends on the element type: a dict
// of numpy arrays (one per sample field, in the chunk's shape: the header's
// grid when it has one), a bare array, or a list of dicts.
//
// Construct it with the interpreter lock held and numpy's array interface
// imported (NumpyImport.hpp); a failing Python operation throws
// boost::python::error_already_set and leaves the result as it was.

#include <boost/python/object.hpp>

#include "CoreNode/CoreNodeVisitor.hpp"
#include "CoreNode/qvNode.hpp"

#include <string>

namespace vextro {

class PythonVisitor : public NodeVisitorOf<PythonVisitor> {
public:
  /// Converts `node` at once; the result is then in result().
  explicit PythonVisitor(qvNode& node);

  const boost::python::object& result() const { return m_result; }

private:
  friend class NodeVisitorOf<PythonVisitor>;
  void visitNode(qvNodeNone& node);
  template <class T> void visitNode(qvData<T>& node);

  boost::python::object m_result;
};

/// The conversion of `node` (PythonVisitor); a null pointer gives an empty
/// list, as a node without data.
boost::python::object nodeToPython(const qvNode::Ptr_t& node);

} // namespace vextro
