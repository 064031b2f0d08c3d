/*
 * Maps a C++ element type to a pair of value type codes at compile time, so generic code over `T`
 * can pick the code for its records without a switch or a run-time lookup. Each table row becomes
 * one explicit specialization of a trait.
 */
#pragma once
// The value types of an element type's records, with and without time
// stamps. Every element type has an entry: a missing one does not compile.

#include "CoreNode/qvDataElementTypes.hpp"
#include "QVValueType.hpp"

#include <string>

namespace vextro {

// Declared without a body on purpose: naming a member for an unlisted type hits an incomplete type
// instead of silently getting a default.
template <class T> struct NodeValueTypes;

// The stamped code comes first; swapping the two arguments still compiles.
#define QV_NODE_VALUE_TYPES(T, stamped, unstamped)                                                           \
  template <> struct NodeValueTypes<T> {                                                                     \
    static constexpr QVValueType_enum timestamped = stamped;                                                 \
    static constexpr QVValueType_enum plain = unstamped;                                                     \
  };
// CoreDouble gives VT_DOUBLE_TS as `timestamped` and VT_DOUBLE as `plain`, while CoreComplex gives
// VT_COMPLEX for both. CoreString and std::string share their codes, so a code does not identify
// one element type.
QV_NODE_VALUE_TYPES(CoreString, VT_BYTE_ARRAY_TS, VT_BYTE_ARRAY)
QV_NODE_VALUE_TYPES(std::string, VT_BYTE_ARRAY_TS, VT_BYTE_ARRAY)
QV_NODE_VALUE_TYPES(CoreInteger, VT_INTEGER_TS, VT_INTEGER)
QV_NODE_VALUE_TYPES(unsigned long, VT_NONE, VT_NONE)
QV_NODE_VALUE_TYPES(qvDemodSample, VT_DEMOD_SAMPLE, VT_DEMOD_SAMPLE)
QV_NODE_VALUE_TYPES(qvAuxInSample, VT_AUXIN_SAMPLE, VT_AUXIN_SAMPLE)
QV_NODE_VALUE_TYPES(qvDioSample, VT_DIO_SAMPLE, VT_DIO_SAMPLE)
QV_NODE_VALUE_TYPES(CoreDouble, VT_DOUBLE_TS, VT_DOUBLE)
QV_NODE_VALUE_TYPES(CoreComplex, VT_COMPLEX, VT_COMPLEX)
QV_NODE_VALUE_TYPES(qvPwaWave, VT_PWA_WAVE, VT_PWA_WAVE)
QV_NODE_VALUE_TYPES(qvScopeWave, VT_SCOPE_WAVE_EX, VT_SCOPE_WAVE_OLD)
QV_NODE_VALUE_TYPES(qvTreeChanged, VT_TREE_CHANGE, VT_TREE_CHANGE_OLD)
QV_NODE_VALUE_TYPES(CoreSweeperWave, VT_SWEEPER_WAVE, VT_SWEEPER_WAVE)
QV_NODE_VALUE_TYPES(CoreSpectrumWave, VT_SPECTRUM_WAVE, VT_SPECTRUM_WAVE)
QV_NODE_VALUE_TYPES(CoreAdvisorWave, VT_ADVISOR_WAVE, VT_ADVISOR_WAVE)
QV_NODE_VALUE_TYPES(CoreAsyncReply, VT_ASYNC_REPLY, VT_ASYNC_REPLY)
QV_NODE_VALUE_TYPES(CoreVectorData, VT_VECTOR_DATA, VT_VECTOR_DATA)
QV_NODE_VALUE_TYPES(CoreImpedanceSample, VT_IMPEDANCE_SAMPLE, VT_IMPEDANCE_SAMPLE)
QV_NODE_VALUE_TYPES(CoreCounterSample, VT_COUNTER_SAMPLE, VT_COUNTER_SAMPLE)
QV_NODE_VALUE_TYPES(CoreTriggerSample, VT_TRIGGER_SAMPLE, VT_TRIGGER_SAMPLE)
#undef QV_NODE_VALUE_TYPES

} // namespace vextro
