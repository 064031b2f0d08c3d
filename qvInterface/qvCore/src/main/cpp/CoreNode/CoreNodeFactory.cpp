/*
 * Turns a value type into an empty qvData container with the matching sample type and a flag that
 * says whether its samples carry timestamps. createNodeWithChunk takes the value type from an
 * event and gives the new container one chunk; it does not read the event's payload.
 */
#include "CoreNode/CoreNodeFactory.hpp"

#include "CoreNode/qvData.hpp"
#include "QVEvent.hpp"
#include "QVException.hpp"

#include <memory>

namespace vextro {

namespace {

template <class T> qvNode::Ptr_t make(bool timestamped) { return std::make_shared<qvData<T>>(timestamped); }

} // namespace

qvNode::Ptr_t createEmptyNode(QVValueType_enum valueType, QVAPIVersion_enum apiLevel) {
  switch (valueType) {
  case VT_DOUBLE:
    // Plain and _TS codes can share a sample type and differ in the flag alone: VT_DOUBLE gives
    // CoreDouble with false, VT_DOUBLE_TS gives CoreDouble with true.
    return make<CoreDouble>(false);
  case VT_INTEGER:
    return make<CoreInteger>(false);
  case VT_DEMOD_SAMPLE:
    return make<qvDemodSample>(true);
  case VT_SCOPE_WAVE_OLD:
    return make<qvScopeWave>(false);
  case VT_AUXIN_SAMPLE:
    return make<qvAuxInSample>(true);
  case VT_DIO_SAMPLE:
    return make<qvDioSample>(true);
  case VT_BYTE_ARRAY:
    return make<std::string>(false);
  case VT_PWA_WAVE:
    return make<qvPwaWave>(true);
  case VT_TREE_CHANGE_OLD:
    return make<qvTreeChanged>(false);
  case VT_DOUBLE_TS:
    return make<CoreDouble>(true);
  case VT_INTEGER_TS:
    return make<CoreInteger>(true);
  case VT_COMPLEX:
    return make<CoreComplex>(true);
  case VT_SCOPE_WAVE:
  case VT_SCOPE_WAVE_EX:
    return make<qvScopeWave>(true);
  case VT_BYTE_ARRAY_TS:
    // The sample type depends on the API level here, so code that casts the node back must apply
    // the same threshold.
    return apiLevel >= QV_API_LEVEL6 ? make<CoreString>(true) : make<std::string>(true);
  case VT_COUNTER_SAMPLE:
    return make<CoreCounterSample>(true);
  case VT_TRIGGER_SAMPLE:
    return make<CoreTriggerSample>(true);
  case VT_TREE_CHANGE:
    return make<qvTreeChanged>(true);
  case VT_ASYNC_REPLY:
    return make<CoreAsyncReply>(true);
  case VT_VECTOR_DATA:
    return make<CoreVectorData>(true);
  case VT_IMPEDANCE_SAMPLE:
    return make<CoreImpedanceSample>(true);
  default:
    // Result waves and value type 0 have no container made from a value type.
    QV_THROW(QVException());
  }
}

qvNode::Ptr_t createNodeWithChunk(const QVEvent& event, QVAPIVersion_enum apiLevel) {
  // An unsupported value type throws here, before there is a node to resize.
  auto node = createEmptyNode(static_cast<QVValueType_enum>(event.valueType), apiLevel);
  node->resize(1);
  return node;
}

} // namespace vextro
