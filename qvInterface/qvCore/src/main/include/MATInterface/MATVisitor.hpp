#pragma once
// The MAT element of a whole node: a visitor with one visit per element
// type, each applying nodeToMat with the last-value rule of its type.

#include "CoreNode/CoreNodeVisitor.hpp"
#include "CoreNode/qvData.hpp"
#include "MATInterface/MATBase.hpp"

namespace vextro {

/// The element of a node: the empty array for a node without chunks; for a
/// multi-chunk node a 1 x n cell of its chunks' elements, oldest first (a
/// 0 x 0 cell when its only chunk is empty); otherwise the element of its
/// last chunk. With `useLastValue` an empty last chunk of a single-chunk
/// node is replaced by a chunk holding only the node's last value.
template <class T> MATBase::Ptr_t nodeToMat(const qvData<T>& node, bool useLastValue);

class MATVisitor : public CoreNodeVisitor {
public:
  /// The element built by the last visit.
  MATBase::Ptr_t result;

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
};

} // namespace vextro
