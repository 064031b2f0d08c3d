/*
 * Converts a node's chunks to Python by double dispatch. nodeToPython constructs a PythonVisitor,
 * the node calls back the visitNode for its type, and that stores the converted object in
 * m_result. The element type selects the chunk conversion at compile time through ChunkToPython.
 */
#include "PythonVisitor.hpp"

#include "ChunkConversions.hpp"

#include "CoreNode/qvData.hpp"
#include "CoreNode/qvNodeNone.hpp"

#include <boost/python/list.hpp>

namespace vextro {

namespace {

// The form of the result depends on the node: an empty list without chunks, a list with one entry
// per chunk for a multi-chunk node, else the converted chunk itself, not wrapped in a list.
template <class T, class Convert>
boost::python::object nodeChunksToPython(const qvData<T>& node, Convert convert) {
  // Must come first, since the last line dereferences the last chunk.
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

/// The conversion of one chunk of each element type. Every element type has
/// one: a missing entry does not compile.
template <class T> struct ChunkToPython;

#define QV_CHUNK_TO_PYTHON(Element, convert)                                                                 \
  template <> struct ChunkToPython<Element> {                                                                \
    static constexpr auto function = convert;                                                                \
  };
// CoreString and std::string differ: the first becomes a dict with timestamps and values, the
// second a list of texts.
QV_CHUNK_TO_PYTHON(CoreString, stringChunkToPython)
QV_CHUNK_TO_PYTHON(std::string, byteArrayChunkToPython)
QV_CHUNK_TO_PYTHON(CoreInteger, integerChunkToPython)
QV_CHUNK_TO_PYTHON(unsigned long, uint64ChunkToPython)
QV_CHUNK_TO_PYTHON(qvDemodSample, demodChunkToPython)
QV_CHUNK_TO_PYTHON(qvAuxInSample, auxInChunkToPython)
QV_CHUNK_TO_PYTHON(qvDioSample, dioChunkToPython)
QV_CHUNK_TO_PYTHON(CoreDouble, doubleChunkToPython)
QV_CHUNK_TO_PYTHON(CoreComplex, complexChunkToPython)
QV_CHUNK_TO_PYTHON(qvPwaWave, pwaChunkToPython)
QV_CHUNK_TO_PYTHON(qvScopeWave, scopeChunkToPython)
QV_CHUNK_TO_PYTHON(qvTreeChanged, treeChangedChunkToPython)
QV_CHUNK_TO_PYTHON(CoreSweeperWave, sweeperChunkToPython)
QV_CHUNK_TO_PYTHON(CoreSpectrumWave, spectrumChunkToPython)
QV_CHUNK_TO_PYTHON(CoreAdvisorWave, advisorChunkToPython)
QV_CHUNK_TO_PYTHON(CoreAsyncReply, asyncReplyChunkToPython)
QV_CHUNK_TO_PYTHON(CoreVectorData, vectorDataChunkToPython)
QV_CHUNK_TO_PYTHON(CoreImpedanceSample, impedanceChunkToPython)
QV_CHUNK_TO_PYTHON(CoreCounterSample, counterChunkToPython)
QV_CHUNK_TO_PYTHON(CoreTriggerSample, triggerChunkToPython)
#undef QV_CHUNK_TO_PYTHON

} // namespace

// The visit runs inside the constructor, so the result can be read as soon as the object exists.
PythonVisitor::PythonVisitor(qvNode& node) {
  node.accept(*this);
}

void PythonVisitor::visitNode(qvNodeNone&) {
  m_result = boost::python::list();
}

template <class T> void PythonVisitor::visitNode(qvData<T>& node) {
  m_result = nodeChunksToPython(node, ChunkToPython<T>::function);
}

// The template body is visible only in this source file, so it is instantiated here for each type
// in QV_NODE_ELEMENT_TYPES. A type added to that list also needs a ChunkToPython entry.
#define QV_PYTHON_VISIT(T) template void PythonVisitor::visitNode(qvData<T>&);
QV_NODE_ELEMENT_TYPES(QV_PYTHON_VISIT)
#undef QV_PYTHON_VISIT

boost::python::object nodeToPython(const qvNode::Ptr_t& node) {
  // A null pointer gives the same empty list as a qvNodeNone and must be caught before the
  // dereference.
  if (!node) {
    return boost::python::list();
  }
  return PythonVisitor(*node).result();
}

} // namespace vextro
