#pragma once
// The value type of a node, as the data server names it.

#include "CoreNode/CoreNodeVisitor.hpp"
#include "QVValueType.hpp"

namespace vextro {

class CoreNodeTypeVisitor : public CoreNodeVisitor {
public:
  /// Written by every visit; timestamped nodes of double, integer, string,
  /// scope and tree-change data get the value types of timestamped records.
  QVValueType_enum valueType = VT_NONE;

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
