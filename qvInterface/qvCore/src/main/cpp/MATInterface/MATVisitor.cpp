/*
 * Converts a node's stored data into a MAT element and leaves it in the visitor's result, which
 * each visit overwrites. The visitor decides from the sample type whether an empty chunk may fall
 * back to the last value, and nodeToMat then chooses between an empty array, a cell array of
 * chunks and a single chunk element. The conversion of a chunk itself is left to MATInterface.
 */
#include "MATInterface/MATVisitor.hpp"

#include "CoreNode/qvNodeNone.hpp"
#include "MATInterface/MATCell.hpp"
#include "MATInterface/MATElementFactory.hpp"
#include "MATInterface/MATInterface.hpp"

#include <type_traits>

namespace vextro {

template <class T> MATBase::Ptr_t nodeToMat(const qvData<T>& node, bool useLastValue) {
  if (node.empty()) {
    return createEmptyArray();
  }
  if (node.multiChunk()) {
    // A lone chunk without samples gives a 0 x 0 cell array instead of one cell holding an empty
    // element.
    if (node.chunkCount() == 1 && node.chunks().front()->empty()) {
      return std::make_shared<MATCell>("", 0, 0);
    }
    auto cells = std::make_shared<MATCell>("", 1, node.chunkCount());
    size_t column = 0;
    for (const auto& chunk : node.chunks()) {
      cells->set(0, column++, MATInterface(*chunk, node.timestamped()).element());
    }
    return cells;
  }
  const auto& last = node.lastDataChunk();
  // For plain value nodes the last known sample stands in for an empty chunk, so the result still
  // holds one value.
  if (last->empty() && useLastValue) {
    qvDataChunk<T> lastValue;
    lastValue.samples.push_back(node.lastSample());
    return MATInterface(lastValue, node.timestamped()).element();
  }
  return MATInterface(*last, node.timestamped()).element();
}

void MATVisitor::visitNode(qvNodeNone&) {
  result = createEmptyArray();
}

template <class T> void MATVisitor::visitNode(qvData<T>& node) {
  constexpr bool valueNode = std::is_same<T, CoreString>::value || std::is_same<T, std::string>::value ||
                             std::is_same<T, CoreInteger>::value || std::is_same<T, unsigned long>::value ||
                             std::is_same<T, CoreDouble>::value || std::is_same<T, CoreComplex>::value;
  result = nodeToMat(node, valueNode);
}

// The templates are defined in this source, so they must be instantiated here for each node
// element type.
#define QV_MAT_NODE_TO_MAT(T)                                                                                \
  template MATBase::Ptr_t nodeToMat(const qvData<T>&, bool);                                                 \
  template void MATVisitor::visitNode(qvData<T>&);
QV_NODE_ELEMENT_TYPES(QV_MAT_NODE_TO_MAT)
#undef QV_MAT_NODE_TO_MAT

} // namespace vextro
