// Operations of the node containers and sample records that are not
// written yet. Each throws until its definition moves to its topic's file.

#include "CoreNode/NodeErrors.hpp"
#include "CoreNode/StreamingTransition.hpp"
#include "CoreNode/qvData.hpp"
#include "QVException.hpp"

namespace vextro {

#define QV_PENDING(name) QV_THROW(QVAPIException("Not implemented yet: " name))

void qvNode::checkAppendOrigin(const std::string&) const { QV_PENDING("checkAppendOrigin"); }

void reportIllegalTimestamp(tickType, tickType) { QV_PENDING("reportIllegalTimestamp"); }

qvScopeWave::qvScopeWave(const ScopeWaveOldRecord&, bool) { QV_PENDING("qvScopeWave(ScopeWaveOldRecord)"); }

qvScopeWave::qvScopeWave(const ScopeWaveRecord&, bool, double) { QV_PENDING("qvScopeWave(ScopeWaveRecord)"); }

qvScopeWave::qvScopeWave(const QVScopeWaveEx&, bool, double) { QV_PENDING("qvScopeWave(QVScopeWaveEx)"); }

void VectorTransferState::addBlock(const VectorBlockHeader&) { QV_PENDING("VectorTransferState::addBlock"); }

template <class T> void qvData<T>::appendData(const QVEvent&) { QV_PENDING("appendData"); }

template <class T> void qvData<T>::appendDataEquisampled(const QVEvent&) { QV_PENDING("appendDataEquisampled"); }

#define QV_INSTANTIATE_PENDING(T)                                                                            \
  template void qvData<T>::appendData(const QVEvent&);                                                       \
  template void qvData<T>::appendDataEquisampled(const QVEvent&);                                            \

QV_NODE_ELEMENT_TYPES(QV_INSTANTIATE_PENDING)

} // namespace vextro
