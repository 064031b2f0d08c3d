#pragma once
// Basic types of the node containers and forward declarations, so headers
// that only pass nodes around stay light.

#include <cstdint>
#include <limits>
#include <string>

namespace vextro {

/// Device timestamp: unsigned 64-bit count of ticks of the node's time base.
using tickType = uint64_t;

/// Quiet NaN, the value of every unset floating-point field.
constexpr double qvNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float qvNaNf = std::numeric_limits<float>::quiet_NaN();

class qvNode;
class qvNodeNone;
template <class T> class qvData;
template <class T> struct qvDataChunk;
struct ChunkHeader;
struct Annotation;
struct ChunkMetaData;
struct StreamingTransition;
class CoreNodeVisitor;

struct qvDemodSample;
struct qvAuxInSample;
struct qvDioSample;
struct CoreDouble;
struct CoreInteger;
struct CoreComplex;
struct CoreString;
struct CoreCounterSample;
struct CoreTriggerSample;
struct CoreImpedanceSample;
struct CoreAsyncReply;
struct qvTreeChanged;
struct qvPwaWave;
struct qvScopeWave;
struct CoreVectorData;
struct CoreSweeperWave;
struct CoreSpectrumWave;
struct CoreAdvisorWave;

} // namespace vextro

// The twenty element types of qvData<T>, in the visitor's order: the one list
// of them. QV_NODE_ELEMENT_TYPES(X) expands X(T) once per type; the visitor
// interface, the visitors and the qvData member files are built from it.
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
