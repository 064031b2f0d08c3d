#pragma once
// Visitor over the container family: one overload per element type, in the
// fixed order below. The Python conversion, the resampler and the file
// writers implement it; qvNode::accept dispatches to it.

#include "CoreNode/CoreNodeTypes.hpp"

#include <string>

namespace vextro {

class CoreNodeVisitor {
public:
  virtual ~CoreNodeVisitor() = default;

  virtual void visit(qvNodeNone& node) = 0;
  virtual void visit(qvData<CoreString>& node) = 0;
  virtual void visit(qvData<std::string>& node) = 0;
  virtual void visit(qvData<CoreInteger>& node) = 0;
  virtual void visit(qvData<unsigned long>& node) = 0;
  virtual void visit(qvData<qvDemodSample>& node) = 0;
  virtual void visit(qvData<qvAuxInSample>& node) = 0;
  virtual void visit(qvData<qvDioSample>& node) = 0;
  virtual void visit(qvData<CoreDouble>& node) = 0;
  virtual void visit(qvData<CoreComplex>& node) = 0;
  virtual void visit(qvData<qvPwaWave>& node) = 0;
  virtual void visit(qvData<qvScopeWave>& node) = 0;
  virtual void visit(qvData<qvTreeChanged>& node) = 0;
  virtual void visit(qvData<CoreSweeperWave>& node) = 0;
  virtual void visit(qvData<CoreSpectrumWave>& node) = 0;
  virtual void visit(qvData<CoreAdvisorWave>& node) = 0;
  virtual void visit(qvData<CoreAsyncReply>& node) = 0;
  virtual void visit(qvData<CoreVectorData>& node) = 0;
  virtual void visit(qvData<CoreImpedanceSample>& node) = 0;
  virtual void visit(qvData<CoreCounterSample>& node) = 0;
  virtual void visit(qvData<CoreTriggerSample>& node) = 0;
};

} // namespace vextro
