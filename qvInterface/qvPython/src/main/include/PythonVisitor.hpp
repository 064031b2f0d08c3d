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

class PythonVisitor : public CoreNodeVisitor {
public:
  /// Converts `node` at once; the result is then in result().
  explicit PythonVisitor(qvNode& node);

  const boost::python::object& result() const { return m_result; }

  void visit(qvNodeNone& node) override;
  void visit(qvData<CoreString>& node) override;
  void visit(qvData<std::string>& node) override;
  void visit(qvData<CoreInteger>& node) override;
  void visit(qvData<unsigned long>& node) override;
  void visit(qvData<qvDemodSample>& node) override;
  void visit(qvData<qvAuxInSample>& node) override;
  void visit(qvData<qvDioSample>& node) override;
  void visit(qvData<CoreDouble>& node) override;
  void visit(qvData<CoreComplex>& node) override;
  void visit(qvData<qvPwaWave>& node) override;
  void visit(qvData<qvScopeWave>& node) override;
  void visit(qvData<qvTreeChanged>& node) override;
  void visit(qvData<CoreSweeperWave>& node) override;
  void visit(qvData<CoreSpectrumWave>& node) override;
  void visit(qvData<CoreAdvisorWave>& node) override;
  void visit(qvData<CoreAsyncReply>& node) override;
  void visit(qvData<CoreVectorData>& node) override;
  void visit(qvData<CoreImpedanceSample>& node) override;
  void visit(qvData<CoreCounterSample>& node) override;
  void visit(qvData<CoreTriggerSample>& node) override;

private:
  boost::python::object m_result;
};

/// The conversion of `node` (PythonVisitor); a null pointer gives an empty
/// list, as a node without data.
boost::python::object nodeToPython(const qvNode::Ptr_t& node);

} // namespace vextro
