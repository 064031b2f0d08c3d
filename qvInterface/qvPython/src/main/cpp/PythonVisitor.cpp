#include "PythonVisitor.hpp"

#include "ChunkConversions.hpp"

#include "CoreNode/qvData.hpp"
#include "CoreNode/qvNodeNone.hpp"

#include <boost/python/list.hpp>

namespace vextro {

namespace {

template <class T, class Convert>
boost::python::object nodeChunksToPython(const qvData<T>& node, Convert convert) {
  if (node.empty()) {
    return boost::python::list();
  }
  if (node.multiChunk()) {
    boost::python::list chunks;
    for (const auto& chunk : node.chunks()) {
      chunks.append(convert(*chunk, node.timestamped()));
    }
    return chunks;
  }
  return convert(*node.lastDataChunk(), node.timestamped());
}

} // namespace

PythonVisitor::PythonVisitor(qvNode& node) {
  node.accept(*this);
}

void PythonVisitor::visit(qvNodeNone&) {
  m_result = boost::python::list();
}

#define QV_PYTHON_VISIT(Element, convert)                                                                    \
  void PythonVisitor::visit(qvData<Element>& node) {                                                         \
    m_result = nodeChunksToPython(node, convert);                                                            \
  }

QV_PYTHON_VISIT(CoreString, stringChunkToPython)
QV_PYTHON_VISIT(std::string, byteArrayChunkToPython)
QV_PYTHON_VISIT(CoreInteger, integerChunkToPython)
QV_PYTHON_VISIT(unsigned long, uint64ChunkToPython)
QV_PYTHON_VISIT(qvDemodSample, demodChunkToPython)
QV_PYTHON_VISIT(qvAuxInSample, auxInChunkToPython)
QV_PYTHON_VISIT(qvDioSample, dioChunkToPython)
QV_PYTHON_VISIT(CoreDouble, doubleChunkToPython)
QV_PYTHON_VISIT(CoreComplex, complexChunkToPython)
QV_PYTHON_VISIT(qvPwaWave, pwaChunkToPython)
QV_PYTHON_VISIT(qvScopeWave, scopeChunkToPython)
QV_PYTHON_VISIT(qvTreeChanged, treeChangedChunkToPython)
QV_PYTHON_VISIT(CoreSweeperWave, sweeperChunkToPython)
QV_PYTHON_VISIT(CoreSpectrumWave, spectrumChunkToPython)
QV_PYTHON_VISIT(CoreAdvisorWave, advisorChunkToPython)
QV_PYTHON_VISIT(CoreAsyncReply, asyncReplyChunkToPython)
QV_PYTHON_VISIT(CoreVectorData, vectorDataChunkToPython)
QV_PYTHON_VISIT(CoreImpedanceSample, impedanceChunkToPython)
QV_PYTHON_VISIT(CoreCounterSample, counterChunkToPython)
QV_PYTHON_VISIT(CoreTriggerSample, triggerChunkToPython)

#undef QV_PYTHON_VISIT

boost::python::object nodeToPython(const qvNode::Ptr_t& node) {
  if (!node) {
    return boost::python::list();
  }
  return PythonVisitor(*node).result();
}

} // namespace vextro
