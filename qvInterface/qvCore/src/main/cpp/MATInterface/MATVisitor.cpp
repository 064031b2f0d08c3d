#include "MATInterface/MATVisitor.hpp"

#include "CoreNode/qvNodeNone.hpp"
#include "MATInterface/MATCell.hpp"
#include "MATInterface/MATElementFactory.hpp"
#include "MATInterface/MATInterface.hpp"

namespace vextro {

template <class T> MATBase::Ptr_t nodeToMat(const qvData<T>& node, bool useLastValue) {
  if (node.empty()) {
    return createEmptyArray();
  }
  if (node.multiChunk()) {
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
  if (last->empty() && useLastValue) {
    qvDataChunk<T> lastValue;
    lastValue.samples.push_back(node.lastSample());
    return MATInterface(lastValue, node.timestamped()).element();
  }
  return MATInterface(*last, node.timestamped()).element();
}

#define QV_MAT_NODE_TO_MAT(T) template MATBase::Ptr_t nodeToMat(const qvData<T>&, bool);
QV_NODE_ELEMENT_TYPES(QV_MAT_NODE_TO_MAT)
#undef QV_MAT_NODE_TO_MAT

void MATVisitor::visit(qvNodeNone&) {
  result = createEmptyArray();
}
void MATVisitor::visit(qvData<CoreString>& node) {
  result = nodeToMat(node, true);
}
void MATVisitor::visit(qvData<std::string>& node) {
  result = nodeToMat(node, true);
}
void MATVisitor::visit(qvData<CoreInteger>& node) {
  result = nodeToMat(node, true);
}
void MATVisitor::visit(qvData<unsigned long>& node) {
  result = nodeToMat(node, true);
}
void MATVisitor::visit(qvData<qvDemodSample>& node) {
  result = nodeToMat(node, false);
}
void MATVisitor::visit(qvData<qvAuxInSample>& node) {
  result = nodeToMat(node, false);
}
void MATVisitor::visit(qvData<qvDioSample>& node) {
  result = nodeToMat(node, false);
}
void MATVisitor::visit(qvData<CoreDouble>& node) {
  result = nodeToMat(node, true);
}
void MATVisitor::visit(qvData<CoreComplex>& node) {
  result = nodeToMat(node, true);
}
void MATVisitor::visit(qvData<qvPwaWave>& node) {
  result = nodeToMat(node, false);
}
void MATVisitor::visit(qvData<qvScopeWave>& node) {
  result = nodeToMat(node, false);
}
void MATVisitor::visit(qvData<qvTreeChanged>& node) {
  result = nodeToMat(node, false);
}
void MATVisitor::visit(qvData<CoreSweeperWave>& node) {
  result = nodeToMat(node, false);
}
void MATVisitor::visit(qvData<CoreSpectrumWave>& node) {
  result = nodeToMat(node, false);
}
void MATVisitor::visit(qvData<CoreAdvisorWave>& node) {
  result = nodeToMat(node, false);
}
void MATVisitor::visit(qvData<CoreAsyncReply>& node) {
  result = nodeToMat(node, false);
}
void MATVisitor::visit(qvData<CoreVectorData>& node) {
  result = nodeToMat(node, false);
}
void MATVisitor::visit(qvData<CoreImpedanceSample>& node) {
  result = nodeToMat(node, false);
}
void MATVisitor::visit(qvData<CoreCounterSample>& node) {
  result = nodeToMat(node, false);
}
void MATVisitor::visit(qvData<CoreTriggerSample>& node) {
  result = nodeToMat(node, false);
}

} // namespace vextro
