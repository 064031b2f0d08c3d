#pragma once
// The twenty element types of qvData<T>, in the visitor's order, and every
// record they need. QV_NODE_ELEMENT_TYPES(X) expands X(T) once per type; the
// qvData member files use it for their explicit instantiations.

#include "CoreNode/CoreAdvisorWave.hpp"
#include "CoreNode/CoreSpectrumWave.hpp"
#include "CoreNode/CoreSweeperWave.hpp"
#include "CoreNode/CoreVectorData.hpp"
#include "CoreNode/SampleRecords.hpp"
#include "CoreNode/qvPwaWave.hpp"
#include "CoreNode/qvScopeWave.hpp"

#include <string>

#define QV_NODE_ELEMENT_TYPES(X)                                                                             \
  X(CoreString)                                                                                              \
  X(std::string)                                                                                             \
  X(CoreInteger)                                                                                             \
  X(unsigned long)                                                                                           \
  X(qvDemodSample)                                                                                           \
  X(qvAuxInSample)                                                                                           \
  X(qvDioSample)                                                                                             \
  X(CoreDouble)                                                                                              \
  X(CoreComplex)                                                                                             \
  X(qvPwaWave)                                                                                               \
  X(qvScopeWave)                                                                                             \
  X(qvTreeChanged)                                                                                           \
  X(CoreSweeperWave)                                                                                         \
  X(CoreSpectrumWave)                                                                                        \
  X(CoreAdvisorWave)                                                                                         \
  X(CoreAsyncReply)                                                                                          \
  X(CoreVectorData)                                                                                          \
  X(CoreImpedanceSample)                                                                                     \
  X(CoreCounterSample)                                                                                       \
  X(CoreTriggerSample)
