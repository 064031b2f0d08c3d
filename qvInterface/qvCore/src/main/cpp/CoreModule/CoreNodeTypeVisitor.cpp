#include "CoreModule/CoreNodeTypeVisitor.hpp"

#include "CoreNode/qvData.hpp"
#include "CoreNode/qvNodeNone.hpp"

namespace vextro {

namespace {

QVValueType_enum byStamp(const qvNode& node, QVValueType_enum timestamped, QVValueType_enum plain) {
  return node.timestamped() ? timestamped : plain;
}

} // namespace

void CoreNodeTypeVisitor::visit(qvNodeNone&) { valueType = VT_NONE; }
void CoreNodeTypeVisitor::visit(qvData<CoreString>& node) { valueType = byStamp(node, VT_BYTE_ARRAY_TS, VT_BYTE_ARRAY); }
void CoreNodeTypeVisitor::visit(qvData<std::string>& node) { valueType = byStamp(node, VT_BYTE_ARRAY_TS, VT_BYTE_ARRAY); }
void CoreNodeTypeVisitor::visit(qvData<CoreInteger>& node) { valueType = byStamp(node, VT_INTEGER_TS, VT_INTEGER); }
void CoreNodeTypeVisitor::visit(qvData<unsigned long>&) { valueType = VT_NONE; }
void CoreNodeTypeVisitor::visit(qvData<qvDemodSample>&) { valueType = VT_DEMOD_SAMPLE; }
void CoreNodeTypeVisitor::visit(qvData<qvAuxInSample>&) { valueType = VT_AUXIN_SAMPLE; }
void CoreNodeTypeVisitor::visit(qvData<qvDioSample>&) { valueType = VT_DIO_SAMPLE; }
void CoreNodeTypeVisitor::visit(qvData<CoreDouble>& node) { valueType = byStamp(node, VT_DOUBLE_TS, VT_DOUBLE); }
void CoreNodeTypeVisitor::visit(qvData<CoreComplex>&) { valueType = VT_COMPLEX; }
void CoreNodeTypeVisitor::visit(qvData<qvPwaWave>&) { valueType = VT_PWA_WAVE; }
void CoreNodeTypeVisitor::visit(qvData<qvScopeWave>& node) {
  valueType = byStamp(node, VT_SCOPE_WAVE_EX, VT_SCOPE_WAVE_OLD);
}
void CoreNodeTypeVisitor::visit(qvData<qvTreeChanged>& node) {
  valueType = byStamp(node, VT_TREE_CHANGE, VT_TREE_CHANGE_OLD);
}
void CoreNodeTypeVisitor::visit(qvData<CoreSweeperWave>&) { valueType = VT_SWEEPER_WAVE; }
void CoreNodeTypeVisitor::visit(qvData<CoreSpectrumWave>&) { valueType = VT_SPECTRUM_WAVE; }
void CoreNodeTypeVisitor::visit(qvData<CoreAdvisorWave>&) { valueType = VT_ADVISOR_WAVE; }
void CoreNodeTypeVisitor::visit(qvData<CoreAsyncReply>&) { valueType = VT_ASYNC_REPLY; }
void CoreNodeTypeVisitor::visit(qvData<CoreVectorData>&) { valueType = VT_VECTOR_DATA; }
void CoreNodeTypeVisitor::visit(qvData<CoreImpedanceSample>&) { valueType = VT_IMPEDANCE_SAMPLE; }
void CoreNodeTypeVisitor::visit(qvData<CoreCounterSample>&) { valueType = VT_COUNTER_SAMPLE; }
void CoreNodeTypeVisitor::visit(qvData<CoreTriggerSample>&) { valueType = VT_TRIGGER_SAMPLE; }

} // namespace vextro
